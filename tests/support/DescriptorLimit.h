// Exhausting the process's descriptors, so that the next socket() or accept()
// fails with EMFILE. Use it in a child (RunInChild): the limit is the
// process's, and a test that fails half-way must not leave it low for others.
#pragma once

#include <sys/resource.h>

namespace testing_support {

// Lowers the soft limit to the descriptors open now for its lifetime, or
// until Lift.
class DescriptorsExhausted {
 public:
  DescriptorsExhausted();
  ~DescriptorsExhausted() { Lift(); }
  DescriptorsExhausted(const DescriptorsExhausted&) = delete;
  DescriptorsExhausted& operator=(const DescriptorsExhausted&) = delete;

  // False when the limit could not be lowered.
  bool Holds() const { return FHolds; }
  void Lift();

 private:
  rlimit FSaved{};
  bool FHolds = false;
};

}  // namespace testing_support
