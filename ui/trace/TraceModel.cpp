#include "ui/trace/TraceModel.h"

#include "threads/Handover.h"

#include <QFontDatabase>
#include <QThread>

class TraceModel::Inbox final : public gpib::trace::Sink {
public:
    explicit Inbox(TraceModel* model) : model_(model) {}

    void record(const gpib::trace::Record& record) override {
        std::unique_lock lock(mutex_);
        if (!model_) {
            return;
        }
        if (QThread::currentThread() == model_->thread() && arrived_.empty()) {
            TraceModel* model = model_;
            lock.unlock();
            model->record(record);
            return;
        }
        arrived_.push_back(record);
        if (!wakePosted_) {
            wakePosted_ = true;
            // Posted with the lock held: the model cannot go meanwhile (detach() takes it).
            threads::post(model_, [this, self = shared()] { drain(); });
        }
    }
    void detach() {
        const std::lock_guard lock(mutex_);
        model_ = nullptr;
    }
    void setSelf(const std::shared_ptr<Inbox>& self) { self_ = self; }

private:
    std::shared_ptr<Inbox> shared() const { return self_.lock(); }
    void drain() { // on the model's thread
        std::deque<gpib::trace::Record> arrived;
        TraceModel* model = nullptr;
        {
            const std::lock_guard lock(mutex_);
            arrived.swap(arrived_);
            wakePosted_ = false;
            model = model_;
        }
        for (const auto& record : arrived) {
            if (model) {
                model->record(record);
            }
        }
    }

    std::mutex mutex_;
    TraceModel* model_;
    std::deque<gpib::trace::Record> arrived_;
    bool wakePosted_ = false;
    std::weak_ptr<Inbox> self_;
};

TraceModel::~TraceModel() { inbox_->detach(); }

std::shared_ptr<gpib::trace::Sink> TraceModel::listener() const { return inbox_; }

TraceModel::TraceModel(std::size_t capacity, QObject* parent)
    : QAbstractTableModel(parent), inbox_(std::make_shared<Inbox>(this)), capacity_(capacity) {
    inbox_->setSelf(inbox_);
    batch_.setSingleShot(true);
    batch_.setInterval(kBatchMilliseconds);
    connect(&batch_, &QTimer::timeout, this, &TraceModel::flush);
}

namespace {

using Records = std::deque<gpib::trace::Record>;

// How many records at the front of `records` make up its first `calls` calls: each call with
// the backend's lines nested under it (and any lines whose call went earlier).
std::size_t recordsOfFirstCalls(const Records& records, std::size_t calls) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].nested == 0 && seen++ == calls) {
            return i;
        }
    }
    return records.size();
}

} // namespace

void TraceModel::record(const gpib::trace::Record& record) {
    pending_.push_back(record);
    pendingCalls_ += record.nested == 0 ? 1 : 0;
    if (pendingCalls_ > capacity_) { // only while paused for long: keep the newest
        const std::size_t excess = pendingCalls_ - capacity_;
        pending_.erase(pending_.begin(),
                       pending_.begin() +
                           static_cast<std::ptrdiff_t>(recordsOfFirstCalls(pending_, excess)));
        pendingCalls_ -= excess;
        dropped_ += excess;
        emit droppedChanged(dropped_);
    }
    if (!paused_ && !batch_.isActive()) {
        batch_.start();
    }
}

void TraceModel::flush() {
    if (paused_ || pending_.empty()) {
        return;
    }
    // record() keeps no more pending calls than the capacity: room is made among the rows.
    const std::size_t total = rowCalls_ + pendingCalls_;
    if (total > capacity_) {
        const std::size_t excess = total - capacity_;
        const std::size_t records = recordsOfFirstCalls(rows_, excess);
        beginRemoveRows({}, 0, static_cast<int>(records) - 1);
        rows_.erase(rows_.begin(), rows_.begin() + static_cast<std::ptrdiff_t>(records));
        endRemoveRows();
        rowCalls_ -= excess;
        dropped_ += excess;
        emit droppedChanged(dropped_);
    }
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + static_cast<int>(pending_.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(pending_.begin()),
                 std::make_move_iterator(pending_.end()));
    pending_.clear();
    rowCalls_ += pendingCalls_;
    pendingCalls_ = 0;
    endInsertRows();
    emit rowsArrived();
}

int TraceModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TraceModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(instrument::traceFields().size());
}

QVariant TraceModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    const instrument::TraceField field =
        instrument::traceFields()[static_cast<std::size_t>(index.column())];
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        return QString::fromStdString(
            instrument::traceFieldText(recordAt(index.row()), field, form_));
    }
    if (role == Qt::FontRole && field == instrument::TraceField::Data) {
        return QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
    return {};
}

QVariant TraceModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return QString::fromStdString(
        instrument::traceFieldName(instrument::traceFields()[static_cast<std::size_t>(section)]));
}

void TraceModel::setPaused(bool paused) {
    paused_ = paused;
    if (!paused_) {
        flush();
    }
}

void TraceModel::setDataForm(instrument::TraceData form) {
    form_ = form;
    if (!rows_.empty()) {
        const int dataColumn = static_cast<int>(instrument::TraceField::Data);
        emit dataChanged(index(0, dataColumn), index(rowCount() - 1, dataColumn));
    }
}

void TraceModel::clear() {
    beginResetModel();
    rows_.clear();
    pending_.clear();
    rowCalls_ = pendingCalls_ = 0;
    endResetModel();
    dropped_ = 0;
    emit droppedChanged(dropped_);
}
