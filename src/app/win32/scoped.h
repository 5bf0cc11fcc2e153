#pragma once
// Small owners for what the window code borrows from the system: kernel handles, GDI objects,
// device contexts and a paint cycle (ScopeExit, for any other clean-up, is in base/scope.h).
#include <windows.h>

#include <utility>

#include "base/scope.h"

namespace kestrane::win32 {

// A kernel handle, closed when it goes. Null and INVALID_HANDLE_VALUE both mean none.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      h_ = std::exchange(other.h_, nullptr);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE Get() const noexcept { return h_; }
  bool Valid() const noexcept { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  // Hands the handle over to a new owner.
  HANDLE Release() noexcept { return std::exchange(h_, nullptr); }
  void Reset() noexcept {
    if (Valid()) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// A font, bitmap or other GDI object, deleted when it goes.
template <class T>
class GdiObject {
 public:
  GdiObject() = default;
  explicit GdiObject(T object) : object_(object) {}
  ~GdiObject() { Reset(); }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;

  T Get() const noexcept { return object_; }
  void Reset(T object = nullptr) noexcept {
    if (object_ != nullptr) DeleteObject(object_);
    object_ = object;
  }

 private:
  T object_ = nullptr;
};

// A memory device context compatible with another, with one object selected into it for its
// lifetime.
class MemoryDc {
 public:
  MemoryDc(HDC like, HGDIOBJ object) : dc_(CreateCompatibleDC(like)) {
    if (dc_ != nullptr) old_ = SelectObject(dc_, object);
  }
  ~MemoryDc() {
    if (dc_ == nullptr) return;
    SelectObject(dc_, old_);
    DeleteDC(dc_);
  }
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
  HDC Get() const noexcept { return dc_; }

 private:
  HDC dc_;
  HGDIOBJ old_ = nullptr;
};

// One WM_PAINT cycle: BeginPaint to EndPaint.
class PaintScope {
 public:
  explicit PaintScope(HWND window) : window_(window), dc_(BeginPaint(window, &paint_)) {}
  ~PaintScope() { EndPaint(window_, &paint_); }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  HDC Dc() const noexcept { return dc_; }

 private:
  HWND window_;
  PAINTSTRUCT paint_ = {};
  HDC dc_;
};

}  // namespace kestrane::win32
