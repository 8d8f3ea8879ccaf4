// Owning holders for the GLib and WebKit handles the shell keeps: one reference each, given
// back when the holder goes.
#pragma once

#include <webkit2/webkit2.h>

#include <utility>

namespace korimel::shell {

template <class T, auto Unref>
class Owned {
public:
    Owned() = default;
    // Takes over a reference the caller holds (a *_new result).
    explicit Owned(T* taken) : p_(taken) {}
    ~Owned() { reset(); }
    Owned(Owned&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;

    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void reset() {
        if (p_) Unref(p_);
        p_ = nullptr;
    }

private:
    T* p_ = nullptr;
};

template <class T>
using GObjectRef = Owned<T, g_object_unref>;
using ScriptReplyRef = Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;

// A weak reference to a GObject: it never keeps the object alive, and answers null once the
// object's last holder let it go.
template <class T>
class WeakObject {
public:
    explicit WeakObject(T* object) { g_weak_ref_init(&ref_, object); }
    ~WeakObject() { g_weak_ref_clear(&ref_); }
    WeakObject(const WeakObject&) = delete;
    WeakObject& operator=(const WeakObject&) = delete;

    // A reference of its own while the object lives, else null.
    Owned<T, g_object_unref> get() { return Owned<T, g_object_unref>(static_cast<T*>(g_weak_ref_get(&ref_))); }

private:
    GWeakRef ref_;
};

// A new reference to a GObject the caller only borrows.
template <class T>
GObjectRef<T> add_ref(T* borrowed) {
    return GObjectRef<T>(static_cast<T*>(g_object_ref(borrowed)));
}

}  // namespace korimel::shell
