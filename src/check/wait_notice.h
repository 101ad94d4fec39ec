#pragma once

namespace rozori {

// Told before the check may wait on the data file, so that what the console
// holds back (the progress dots) is shown while it waits.
class WaitNotice {
  public:
    virtual ~WaitNotice() = default;
    virtual void beforeWaiting() = 0;
};

}  // namespace rozori
