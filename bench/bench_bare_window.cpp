// The yardstick of bench_app_start: a bare Qt main window of the program's
// first size, shown at once. With --share-opengl-contexts the application
// object is made with shared OpenGL contexts, as KalvoraV5 makes its own
// (Qt then creates the shared context while it makes the application
// object).

#include <QApplication>
#include <QMainWindow>

#include <cstring>

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--share-opengl-contexts") == 0)
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(900, 600);
    window.show();
    return app.exec();
}
