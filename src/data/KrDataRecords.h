#pragma once
// The record store every editable data set keeps its records in: a list with a fixed
// capacity and the record operations of the data sets (insert, replace, delete, add,
// get, the modification flags).
//
// A record type T has at least: int nAsgRow, bool bValid, bool bModified, bool bInsert.
// Every index is checked: an operation outside the held records is refused (false) and
// changes nothing.
#include <algorithm>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace kr {

template <class T>
class KrRecordStore {
public:
    // capacity: most records held; insertLimit: an insert is refused once this many are
    // held (the data sets keep the last slot for add and read).
    KrRecordStore(std::size_t capacity, std::size_t insertLimit)
        : capacity_(capacity), insertLimit_(std::min(insertLimit, capacity)) {
        items_.reserve(capacity_);
    }

    std::size_t capacity() const { return capacity_; }
    std::size_t insertLimit() const { return insertLimit_; }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    bool full() const { return items_.size() >= capacity_; }
    bool has(long long idx) const { return idx >= 0 && static_cast<std::size_t>(idx) < items_.size(); }

    const T& operator[](std::size_t i) const { return items_[i]; }
    T& operator[](std::size_t i) { return items_[i]; }
    std::span<const T> all() const { return items_; }
    std::span<T> all() { return items_; }

    void clear() { items_.clear(); }

    // Replaces every record at once (a completed read). Records beyond the capacity are dropped.
    void assign(std::vector<T> records) {
        if (records.size() > capacity_) records.resize(capacity_);
        items_ = std::move(records);
        items_.reserve(capacity_);
    }

    // The same, keeping the records replaced aside instead of freeing them: the next read
    // takes them (takeSpare) and fills them again, which costs a large set half the memory
    // traffic of making new records and freeing the old.
    void assignKeepingSpare(std::vector<T> records) {
        if (records.size() > capacity_) records.resize(capacity_);
        spare_ = std::move(items_);
        items_ = std::move(records);
        items_.reserve(capacity_);
    }
    std::vector<T> takeSpare() { return std::exchange(spare_, {}); }

    // Inserts before nInsert (0..size()); the records that move up are marked modified,
    // the new one gets bInsert = insFlag and bModified.
    bool insert(T record, long long nInsert, bool insFlag = true) {
        if (items_.size() >= insertLimit_) return false;
        if (nInsert < 0 || static_cast<std::size_t>(nInsert) > items_.size()) return false;
        const auto at = static_cast<std::size_t>(nInsert);
        for (std::size_t i = at; i < items_.size(); ++i) items_[i].bModified = true;
        record.bInsert = insFlag;
        record.bModified = true;
        items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), std::move(record));
        return true;
    }

    bool replace(T record, long long nIdx) {
        if (!has(nIdx)) return false;
        record.bModified = true;
        items_[static_cast<std::size_t>(nIdx)] = std::move(record);
        return true;
    }

    // Removes record nDelete; the records after it move down and are marked modified.
    bool erase(long long nDelete) {
        if (!has(nDelete)) return false;
        const auto at = static_cast<std::size_t>(nDelete);
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(at));
        for (std::size_t i = at; i < items_.size(); ++i) items_[i].bModified = true;
        return true;
    }

    bool add(T record) {
        if (full()) return false;
        record.bModified = true;
        items_.push_back(std::move(record));
        return true;
    }

    bool isModified() const {
        return std::any_of(items_.begin(), items_.end(), [](const T& r) { return r.bModified; });
    }

    // Clears bModified of records nStart..nEnd (clipped to the held records).
    void unmodified(long long nStart, long long nEnd) {
        if (items_.empty()) return;
        const long long last = static_cast<long long>(items_.size()) - 1;
        nStart = std::max(nStart, 0LL);
        nEnd = std::min(nEnd, last);
        for (long long i = nStart; i <= nEnd; ++i) items_[static_cast<std::size_t>(i)].bModified = false;
    }

    // Index of the first record with nAsgRow == row, -1 when none.
    long long findAsgRow(int row) const {
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i].nAsgRow == row) return static_cast<long long>(i);
        return -1;
    }

private:
    std::size_t capacity_;
    std::size_t insertLimit_;
    std::vector<T> spare_;  // records a read replaced, for the next read to fill
    std::vector<T> items_;
};

}  // namespace kr
