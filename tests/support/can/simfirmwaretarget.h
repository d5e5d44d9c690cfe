#pragma once
#include "core/qcanmsg.h"
#include "formats/chunkfile.h"

#include <QByteArray>
#include <QList>

// A firmware container chunk for the node ta: the erase descriptor and the
// image, written through the slave node slaveTa when that is not 0.
qbbchunks firmwareChunk(quint16 ta, const QByteArray &erase, const QByteArray &image, quint16 slaveTa = 0);

// The firmware side of a simulated unit: answers the download handshake,
// reassembles the segmented blocks on service 6 and keeps what it was sent.
// Frame in, frames out; the caller carries the frames (in process or over a
// serial line). Switches make it refuse a step, drop a reply or go silent.
class SimFirmwareTarget
{
public:
    explicit SimFirmwareTarget(quint8 node) : m_node(node) {}

    // Answers to one frame from the tool (empty when there is nothing to say).
    QList<QCanMsg> handle(const QCanMsg &frame);

    quint8 node() const { return m_node; }

    // Switches.
    bool refuseStart = false;    // start answer [FE, 1, 0]
    bool refuseFinish = false;   // finish answer [FE, 1, 0]
    int refuseErase = 0;         // refuse this many erase blocks
    int refuseImageBlocks = 0;   // refuse this many image blocks
    bool silent = false;         // answers nothing at all
    int dropFinalFc = 0;         // leave this many completed blocks unanswered

    // What arrived.
    int startRequests = 0;
    int finishRequests = 0;
    int announcements = 0;
    QByteArray eraseDescriptor;
    QByteArray image;            // image blocks, concatenated from block 0 on
    // Downloads that ended with an accepted finish after image blocks: each
    // image as it stood then, in order (a pair's boot loader, then its application).
    QList<QByteArray> flashedImages;
    QList<int> blockCounters;    // counter byte of every completed block
    QList<int> blockKinds;
    QList<int> blockPayloadSizes;
    quint32 lastSizeField = 0;
    QList<QCanMsg> progressFrames;
    int framesFromTool = 0;

private:
    QCanMsg reply(int service, const QByteArray &data) const;
    QList<QCanMsg> blockComplete();

    quint8 m_node;
    QByteArray m_rx;
    int m_rxTotal = -1;
    int m_rxSequence = 0;
    int m_imageBlocks = 0; // image blocks taken since the image began
    bool m_newImage = true; // the next block 0 begins another download's image
};
