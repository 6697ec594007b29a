// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <functional>

namespace kronvald::standalone
{
/** Turns SIGINT, SIGTERM and SIGHUP into a call on the message thread, so that Ctrl-C, `kill` or a
    closed terminal end the program the way its close button does, settings saved, instead of
    ending it where it stands. The handler only writes a byte to a pipe that the message loop
    watches; everything else happens on the message thread. Further signals while it ends are
    taken in by the same pipe, and once this object is gone they are ignored: the program is
    then ending anyway, and a signal could only stop it before it has saved.

    One at a time; on systems without POSIX signals it does nothing. */
class QuitSignals final
{
public:
    explicit QuitSignals (std::function<void()> onSignal);
    ~QuitSignals();

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

private:
    std::function<void()> onSignal;
    [[maybe_unused]] int readEnd = -1;
};
} // namespace kronvald::standalone
