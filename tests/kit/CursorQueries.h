// How often the program asked the window system where the mouse pointer is
// (QCursor::pos): under X each question is a round trip to the server that
// the GUI thread waits for. Under the offscreen platform nobody is asked, but
// the question is counted all the same, so that a test sees the code that
// would ask.
//
// This module defines QCursor::pos itself: a test program that uses it has
// the dynamic linker bind Qt's calls to this definition (the program comes
// first in the lookup), which counts the call and hands it on to Qt's own.
// Test programs that do not call cursorQueries() do not link it;
// bench_gui_gaps compiles it in.
#pragma once

namespace kvtest {

// The questions since the program started.
long long cursorQueries();

} // namespace kvtest
