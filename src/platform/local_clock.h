#pragma once

#include "console/clock.h"

namespace rozori {

// The machine's clock, in its local time zone.
class LocalClock : public Clock {
  public:
    [[nodiscard]] LocalDateTime now() const override;
};

}  // namespace rozori
