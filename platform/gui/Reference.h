// Shared ownership by count, as the toolkit's views, menus and bitmaps use it.
// A new object holds one reference, its creator's. remember() adds one, forget() drops one and
// deletes the object with the last. A container that is handed a view takes over the reference
// it was handed (it does not remember); it forgets it when it lets the view go with release.
#pragma once

#include <atomic>

namespace gui {

class CReferenceCounter {
public:
    CReferenceCounter() = default;
    CReferenceCounter(const CReferenceCounter&) = delete;
    CReferenceCounter& operator=(const CReferenceCounter&) = delete;
    virtual ~CReferenceCounter() = default;

    void remember() { count_.fetch_add(1, std::memory_order_relaxed); }
    void forget() {
        if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int getNbReference() const { return count_.load(std::memory_order_relaxed); }

private:
    std::atomic<int> count_{1};
};

// Holds one reference for a scope: keeps a view alive through a callback that may release it.
template <class T> class CKeep {
public:
    explicit CKeep(T* object) : object_(object) {
        if (object_)
            object_->remember();
    }
    ~CKeep() {
        if (object_)
            object_->forget();
    }
    CKeep(const CKeep&) = delete;
    CKeep& operator=(const CKeep&) = delete;
    T* get() const { return object_; }

private:
    T* object_;
};

} // namespace gui
