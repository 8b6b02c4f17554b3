// The yardstick of bench_app_start: a bare Qt main window of the program's
// first size, shown at once. With --share-opengl-contexts the application
// object is made with shared OpenGL contexts, as KalvoraV5 makes its own
// (Qt then creates the shared context while it makes the application
// object).

#include <QApplication>
#include <QMainWindow>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    // Alone, without the benchmarks' kit: nothing but Qt is loaded, as for a
    // bare window.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs("usage: bench_bare_window [--share-opengl-contexts]\n"
                       "A bare Qt main window of the program's first size, shown until it is closed (the\n"
                       "yardstick of bench_app_start); with --share-opengl-contexts the application object\n"
                       "shares OpenGL contexts as KalvoraV5's does.\n",
                       stdout);
            return 0;
        }
    }
    if (argc > 1 && std::strcmp(argv[1], "--share-opengl-contexts") == 0)
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(900, 600);
    window.show();
    return app.exec();
}
