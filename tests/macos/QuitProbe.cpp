// Runs the update's quit sequence while a window refuses to close, and
// then hangs in its clean-up. Prints what it went through:
//   "running"      the window still refused 800 ms after the sequence began
//   "loop ended N" the event loop ended with N once the window let go
// The hard exit must end the process (status 0) during the hanging clean-up.
#include "AppUpdater.h"

#include <QApplication>
#include <QCloseEvent>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class RefusingWindow : public QWidget
{
public:
    bool refuse = true;

protected:
    void closeEvent(QCloseEvent* event) override
    {
        if (refuse)
            event->ignore();
        else
            event->accept();
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    RefusingWindow window;
    window.show();
    quitForRelaunch();
    QTimer::singleShot(800, &window, [&window] {
        std::printf("running\n");
        std::fflush(stdout);
        window.refuse = false;
        window.close();
    });
    const int result = app.exec();
    std::printf("loop ended %d\n", result);
    std::fflush(stdout);
    QThread::sleep(20); // clean-up that hangs
    std::printf("clean-up finished\n");
    return 7;
}
