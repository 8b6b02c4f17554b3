// The thread pool of the program's picture work: thumbnails, previews, the
// intake of pictures and their preparation for the lab. Qt's own painting
// queues pieces of work on QThreadPool::globalInstance() and waits for them
// on the GUI thread (drop shadows, smooth scaling of large images); the
// picture work, whose tasks take long, runs here instead, so that the
// global pool stays free for Qt.
//
// One pool for the whole process, although the program and each plugin
// link their own copy of this library: it is kept on the application
// object. It has as many threads as the machine has cores and ends with the
// application object, after waiting for its tasks.
#pragma once

class QThreadPool;

// The pool. Call it on the GUI thread (the application object is asked);
// the pointer may then be handed to other threads. Without an application
// object, a pool of this copy of the library.
QThreadPool* picturePool();
