#pragma once
// Where a pass takes its working storage: the buffers and the cipher and digest states, each of
// which wipes itself when it ends. Normally the heap; a test installs a source of its own to look
// at that memory after the engine has returned.
#include <cstddef>
#include <new>
#include <utility>

namespace kestrane {

class WorkspaceSource {
 public:
  virtual ~WorkspaceSource() = default;
  // Memory for one object; throws std::bad_alloc when there is none.
  virtual void* Allocate(std::size_t size, std::size_t alignment) = 0;
  virtual void Release(void* memory, std::size_t size, std::size_t alignment) noexcept = 0;
};

// Makes source the place of every workspace object created from now on (nullptr: the heap) and
// returns the previous one. Meant for tests; an object goes back to the source it came from.
WorkspaceSource* SetWorkspaceSource(WorkspaceSource* source) noexcept;
WorkspaceSource& CurrentWorkspaceSource() noexcept;

// One value-initialised T from the current source, destroyed (and so wiped) and released when
// the owner ends.
template <class T>
class WorkspaceObject {
 public:
  WorkspaceObject() : source_(CurrentWorkspaceSource()) {
    void* memory = source_.Allocate(sizeof(T), alignof(T));
    try {
      object_ = ::new (memory) T();
    } catch (...) {
      source_.Release(memory, sizeof(T), alignof(T));
      throw;
    }
  }
  ~WorkspaceObject() {
    object_->~T();
    source_.Release(object_, sizeof(T), alignof(T));
  }
  WorkspaceObject(const WorkspaceObject&) = delete;
  WorkspaceObject& operator=(const WorkspaceObject&) = delete;

  T& operator*() const noexcept { return *object_; }
  T* operator->() const noexcept { return object_; }

 private:
  WorkspaceSource& source_;
  T* object_ = nullptr;
};

}  // namespace kestrane
