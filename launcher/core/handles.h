// Small owners for what the Windows API hands out: each releases what it holds
// on every way out, is not copyable, and can be moved. One per kind of release:
// CloseHandle, FindClose, RegCloseKey, LocalFree and a COM Release. (The
// WinHTTP and BCrypt owners sit beside their users in launcher/transfer/.)
#pragma once

#include <windows.h>

#include <utility>

namespace launcher {

// The owner of one raw value that `Kind` knows how to release:
// Kind::Raw (its type), Kind::empty() (what an empty owner holds),
// Kind::valid(raw) and Kind::release(raw).
template <typename Kind>
class Owned {
public:
    using Raw = typename Kind::Raw;

    Owned() = default;
    explicit Owned(Raw raw) : raw_(raw) {}
    ~Owned() { close(); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& o) noexcept : raw_(std::exchange(o.raw_, Kind::empty())) {}
    Owned& operator=(Owned&& o) noexcept {
        if (this != &o) {
            close();
            raw_ = std::exchange(o.raw_, Kind::empty());
        }
        return *this;
    }

    Raw get() const { return raw_; }
    bool valid() const { return Kind::valid(raw_); }
    // For a call that hands the value out through a pointer: what was held
    // goes first.
    Raw* put() {
        close();
        return &raw_;
    }
    void close() {
        if (valid()) Kind::release(raw_);
        raw_ = Kind::empty();
    }

private:
    Raw raw_ = Kind::empty();
};

// Files, mutexes, tokens, processes and threads: every handle closed with
// CloseHandle. Empty when it holds INVALID_HANDLE_VALUE or null (CreateFileW
// and the other calls differ on which they return).
struct KernelKind {
    using Raw = HANDLE;
    static HANDLE empty() { return INVALID_HANDLE_VALUE; }
    static bool valid(HANDLE h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
    static void release(HANDLE h) { CloseHandle(h); }
};
using KernelHandle = Owned<KernelKind>;

// A search of FindFirstFileW, closed with FindClose.
struct FindKind {
    using Raw = HANDLE;
    static HANDLE empty() { return INVALID_HANDLE_VALUE; }
    static bool valid(HANDLE h) { return h != INVALID_HANDLE_VALUE; }
    static void release(HANDLE h) { FindClose(h); }
};
using FindHandle = Owned<FindKind>;

// An open registry key, closed with RegCloseKey.
struct RegistryKind {
    using Raw = HKEY;
    static HKEY empty() { return nullptr; }
    static bool valid(HKEY k) { return k != nullptr; }
    static void release(HKEY k) { RegCloseKey(k); }
};
using RegistryKey = Owned<RegistryKind>;

// Memory the system allocated for the caller (ConvertSidToStringSidW,
// CommandLineToArgvW...), freed with LocalFree.
template <typename T>
struct LocalKind {
    using Raw = T*;
    static T* empty() { return nullptr; }
    static bool valid(T* p) { return p != nullptr; }
    static void release(T* p) { LocalFree(p); }
};
template <typename T>
using LocalMemory = Owned<LocalKind<T>>;

// One reference to a COM object, given back with Release.
template <typename T>
struct ComKind {
    using Raw = T*;
    static T* empty() { return nullptr; }
    static bool valid(T* p) { return p != nullptr; }
    static void release(T* p) { p->Release(); }
};
template <typename T>
class ComRef : public Owned<ComKind<T>> {
public:
    using Owned<ComKind<T>>::Owned;
    T* operator->() const { return this->get(); }
    // For CoCreateInstance and QueryInterface.
    void** putVoid() { return reinterpret_cast<void**>(this->put()); }
};

}  // namespace launcher
