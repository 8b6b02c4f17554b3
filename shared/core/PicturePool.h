// The thread pool of the program's picture work: thumbnails, previews, the
// intake of pictures and their preparation for the lab. Qt's own painting
// queues pieces of work on QThreadPool::globalInstance() and waits for them
// on the GUI thread (drop shadows, smooth scaling of large images); the
// picture work, whose tasks take long, runs here instead, so that the
// global pool stays free for Qt.
//
// One pool for the whole process, although the program and each plugin
// link their own copy of this library: it is kept among the process's
// objects (ProcessObjects.h). Every copy finds or makes it under their
// lock as the application object is made, or as the copy's plugin is
// loaded when that object exists already (on the application's thread), so
// that any thread may ask for it afterwards. It has one thread less than the machine has cores (at least
// one): the core left over keeps the GUI thread responsive however many
// pictures are at work. On Linux its threads are made with the pool and
// kept, at a lower scheduling priority than the thread that made it (a nice
// value 10 higher), so that on a busy machine the GUI thread is given its
// time before the picture work. Qt's global pool is never lowered: its
// threads, which a picture task may need (Qt scales and converts pictures
// there), are made as the picture pool is, by a thread of normal priority,
// and kept (waitForDone() on either pool ends its threads, and threads made
// afterwards take the priority of the thread that starts a task). It ends
// with the application object, after waiting for its tasks.
#pragma once

class QThreadPool;

// The pool; the pointer may be handed to any thread. Without an
// application object, a pool of this copy of the library.
QThreadPool* picturePool();
