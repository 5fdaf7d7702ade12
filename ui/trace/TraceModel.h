#pragma once

#include "instrument/TraceText.h"
#include "instrument/gpib/BusTrace.h"

#include <QAbstractTableModel>
#include <QTimer>

#include <deque>
#include <memory>
#include <mutex>

// The bus trace as a table: one row per record, one column per field. Records arrive one by
// one from the driver layer and reach the table in batches, so that a fast bus does not
// redraw for every call. It keeps the newest `capacity` calls, each with the backend's lines
// nested under it, and counts the calls dropped.
class TraceModel final : public QAbstractTableModel, public gpib::trace::Sink {
    Q_OBJECT

public:
    static constexpr std::size_t kDefaultCapacity = 100'000;
    static constexpr int kBatchMilliseconds = 100;

    explicit TraceModel(std::size_t capacity = kDefaultCapacity, QObject* parent = nullptr);
    ~TraceModel() override;

    // On the model's thread.
    void record(const gpib::trace::Record& record) override;
    // The listener to give the trace: records told on another thread (the bus thread) reach
    // record() on the model's thread, in their order; none after the model is gone.
    std::shared_ptr<gpib::trace::Sink> listener() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // While paused, records are still kept, but the table does not change until resumed.
    void setPaused(bool paused);
    bool isPaused() const { return paused_; }
    void setDataForm(instrument::TraceData form);
    void clear();
    std::uint64_t dropped() const { return dropped_; }

    // Moves what has arrived into the table now (the batch timer does it otherwise).
    void flush();
    const gpib::trace::Record& recordAt(int row) const {
        return rows_[static_cast<std::size_t>(row)];
    }
    instrument::TraceData dataForm() const { return form_; }
    // Every record kept, in order: the table's rows, then those held back by a pause.
    template <typename Visit> void forEachRecord(Visit visit) const {
        for (const auto& record : rows_) {
            visit(record);
        }
        for (const auto& record : pending_) {
            visit(record);
        }
    }

signals:
    void droppedChanged(quint64 dropped);
    void rowsArrived();

private:
    class Inbox;

    std::shared_ptr<Inbox> inbox_;
    std::size_t capacity_;
    std::deque<gpib::trace::Record> rows_;
    std::deque<gpib::trace::Record> pending_; // arrived, not yet in the table (or paused)
    std::size_t rowCalls_ = 0;
    std::size_t pendingCalls_ = 0;
    std::uint64_t dropped_ = 0;
    bool paused_ = false;
    instrument::TraceData form_ = instrument::TraceData::Text;
    QTimer batch_;
};
