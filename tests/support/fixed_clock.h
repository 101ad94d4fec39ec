#pragma once

#include "console/clock.h"

namespace rozori::testing {

// A clock that always tells the same moment, so that an unrecoverable line
// can be compared whole.
class FixedClock final : public Clock {
  public:
    explicit FixedClock(LocalDateTime moment = {2026, 12, 22, 18, 24, 16}) : moment_(moment) {}
    [[nodiscard]] LocalDateTime now() const override { return moment_; }

  private:
    LocalDateTime moment_;
};

}  // namespace rozori::testing
