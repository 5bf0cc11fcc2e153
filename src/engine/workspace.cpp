/*
 * Keeps the process-wide workspace source in an atomic pointer that starts at an aligned heap
 * source.
 */
#include "engine/workspace.h"

#include <atomic>

namespace kestrane {
namespace {

class HeapSource final : public WorkspaceSource {
 public:
  void* Allocate(std::size_t size, std::size_t alignment) override {
    return ::operator new(size, std::align_val_t(alignment));
  }
  void Release(void* memory, std::size_t, std::size_t alignment) noexcept override {
    ::operator delete(memory, std::align_val_t(alignment));
  }
};

HeapSource heap;
std::atomic<WorkspaceSource*> current{&heap};

}  // namespace

WorkspaceSource* SetWorkspaceSource(WorkspaceSource* source) noexcept {
  // Reporting the heap as nullptr lets a caller restore the previous source by passing the
  // returned value straight back.
  WorkspaceSource* previous = current.exchange(source ? source : &heap);
  return previous == &heap ? nullptr : previous;
}

WorkspaceSource& CurrentWorkspaceSource() noexcept { return *current.load(); }

}  // namespace kestrane
