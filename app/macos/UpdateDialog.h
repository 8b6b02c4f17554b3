// Offers a newer program version with its release notes and installs it
// through the AppUpdater, showing progress until the program is replaced.
#pragma once

#include <QDialog>
#include <QVariantMap>

class QTimer;
namespace Ui {
class UpdateDialog;
}

class UpdateDialog : public QDialog
{
    Q_OBJECT

public:
    // map: "VER_FILEVERSIONCURRENT", "VER_FILEVERSION", "html", "INSTALLER".
    UpdateDialog(QWidget* parent, QVariantMap map);
    ~UpdateDialog() override;

    void startFrameworkUpdate();

private slots:
    void on_pushButton_2_clicked();
    void on_pushButton_clicked();

private:
    void onProgress(qint64 done, qint64 total, const QString& phase);
    void onFailed(const QString& message);
    void onAboutToRelaunch();

    Ui::UpdateDialog* ui = nullptr;
    QVariantMap m_map;
    QTimer* m_pulse = nullptr;
    bool m_connected = false;
};
