#include "stream/stream.h"

namespace dosrt {

// Slots 5 to 19 stay all zero until start-up frees them.
FILE _streams[_nfile] = {
    {0, STREAM_READ | STREAM_LINE_BUFFERED | STREAM_TERMINAL, 0, 0, 0, nullptr, nullptr, 0, &_streams[0]},
    {0, STREAM_WRITE | STREAM_LINE_BUFFERED | STREAM_TERMINAL, 1, 0, 0, nullptr, nullptr, 0, &_streams[1]},
    {0, STREAM_WRITE | STREAM_TERMINAL, 2, 0, 0, nullptr, nullptr, 0, &_streams[2]},
    {0, STREAM_READ | STREAM_WRITE | STREAM_BINARY | STREAM_TERMINAL, 3, 0, 0, nullptr, nullptr, 0, &_streams[3]},
    {0, STREAM_WRITE | STREAM_BINARY | STREAM_TERMINAL, 4, 0, 0, nullptr, nullptr, 0, &_streams[4]},
};

}  // namespace dosrt
