#pragma once

#include <cstddef>
#include <cstdint>

// Decoding of log entries into one line of English text and a severity class
// (0 "OK" ... 7 "UNKNOWN"). Entries whose 16-bit id is below 256 are 8-bit events
// carrying a one-byte value; every other id is a 16-bit entry with a 32-bit value.
//
// The two decoders write into a caller's buffer that has no size argument. They are
// bounded internally: no text of an 8-bit event is longer than 312 characters, none
// of a 16-bit entry longer than 765, and every write stops at those sizes, so a
// caller's buffer of kLogEvent8TextSize / kLogEntry16TextSize bytes is always enough.

constexpr std::size_t kLogEvent8TextSize = 313;
constexpr std::size_t kLogEntry16TextSize = 766;
constexpr std::size_t kLogEntryDecodeBufferSize = 1024;

// 8-bit event: only the low byte of code and value counts. text may be null (then
// nothing is written and the class is 0); severity receives the class.
void log_event8_decode(char *text, int *severity, unsigned int code, unsigned int value);

// 16-bit entry: every id without an entry gets "Unknown event number ..." with class 7.
void log_entry16_decode(char *text, int *severity, uint16_t id, uint32_t value);

// Chooses the decoder by the low 16 bits of the id (below 256: the 8-bit decoder with
// the value's low byte) and decodes into one static 1024-byte buffer, which the next
// call overwrites. Not for concurrent use (the 16-bit decoder also shares the static
// time text).
const char *log_entry_decode(uint32_t id, uint32_t value, int *severity);

// The same decoders with an explicit buffer size: they write at most size - 1
// characters and a terminating zero, and return the length the whole text has (as
// snprintf does), so a result >= size means the text was cut.
std::size_t log_event8_format(char *text, std::size_t size, int *severity, unsigned int code,
                              unsigned int value);
std::size_t log_entry16_format(char *text, std::size_t size, int *severity, uint16_t id,
                               uint32_t value);
