// The update check of the start and of the start panel. Until the update service is in place
// it answers at once that the server could not be reached.
#pragma once

namespace purgix {

// 0 no connection, 1 no update, 2 updates available.
class TUpdateCheck {
public:
    virtual ~TUpdateCheck() = default;
    virtual int CheckForUpdates(bool /*Silent*/) { return 0; }
    // Whether an installed update asks for the program to start again.
    virtual bool RestartNeeded() const { return false; }
};

} // namespace purgix
