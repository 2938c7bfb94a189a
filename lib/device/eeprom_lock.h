// The system-wide EEPROM lock "/eepromsem" (internal to the library).
#pragma once

namespace device {

// Holds "/eepromsem" for one read or write. A wait that times out after
// 0.9 s logs `brokenMsg` and goes on as the holder (its last holder is taken
// for dead); release() gives the lock back without ever raising the count
// above 1.
class EepromLock {
   public:
    explicit EepromLock(const char* brokenMsg);
    ~EepromLock() { release(); }
    EepromLock(const EepromLock&) = delete;
    EepromLock& operator=(const EepromLock&) = delete;
    void release();

   private:
    bool held_ = true;
};

}  // namespace device
