#pragma once

// What a status page asks of the window that owns both links: whether the other
// link is up, so it can lock its own connect controls. The main window
// implements it; the pages live in lower folders and must not link the program.
class LinkStatus
{
public:
    virtual ~LinkStatus() = default;
    virtual bool isBtConnected() const = 0;
    virtual bool isCanOpen() const = 0;
};
