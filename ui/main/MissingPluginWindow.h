#pragma once

#include <QWidget>

class QLabel;

// Stands in for an added window whose plugin cannot be loaded: the window's own caption, and
// what is missing and where it was looked for.
class MissingPluginWindow final : public QWidget {
    Q_OBJECT

public:
    MissingPluginWindow(const QString& caption, QWidget* parent = nullptr);

    void explain(const QString& problem);
    QString explanation() const;

private:
    QLabel* explanation_;
};
