#include "ui/monitor/SavePrompt.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

QString DialogSavePrompt::pathFor(QWidget* parent, const QString& caption, const QString& suggested,
                                  const QString& filters) {
    // The replace question is asked by the caller, once, for whatever path it ends up with.
    return QFileDialog::getSaveFileName(parent, caption, suggested, filters, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

bool DialogSavePrompt::mayReplace(QWidget* parent, const QString& path) {
    return QMessageBox::question(
               parent, QStringLiteral("Replace File"),
               QStringLiteral("%1 already exists. Replace it?").arg(QFileInfo(path).fileName()),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}
