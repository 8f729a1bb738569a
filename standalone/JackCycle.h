#pragma once

#include <jack/jack.h>

// Where the processor's block lies within the JACK cycle. The framework's standalone
// wrapper calls the processor once per cycle, or, when the server's cycle has grown
// past the length the device started with (PipeWire changes its quantum while
// clients run), once per chunk of it, the chunks in order from the cycle's start.
// Audio thread only.
class JackCycle
{
public:
    struct Block
    {
        jack_nframes_t start;       // the frame of the cycle the block starts at
        jack_nframes_t cycleFrames; // the cycle's length
    };

    // At the start of each processor block.
    Block beginBlock (jack_client_t* client, int numSamples) noexcept
    {
        const auto cycleFrames = jack_get_buffer_size (client);
        const auto thisCycle = jack_last_frame_time (client);
        if (! started || thisCycle != cycleStart || framesTaken >= cycleFrames)
        {
            started = true;
            cycleStart = thisCycle;
            framesTaken = 0;
        }
        blockStart = framesTaken;
        framesTaken += (jack_nframes_t) numSamples;
        return { blockStart, cycleFrames };
    }

    // The frame the current block starts at, as beginBlock() last said in this cycle;
    // 0 when no block of this cycle has begun.
    jack_nframes_t currentBlockStart (jack_client_t* client) const noexcept
    {
        return started && jack_last_frame_time (client) == cycleStart ? blockStart : 0;
    }

private:
    bool started = false;
    jack_nframes_t cycleStart = 0;
    jack_nframes_t framesTaken = 0;
    jack_nframes_t blockStart = 0;
};
