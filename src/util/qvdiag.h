// Diagnostic hooks called throughout the client.
//
// Assertion checks and trace texts cost a call and produce nothing: a failed
// check never stops the program, so every check is followed by a defined
// continuation in the calling code.
#pragma once

// Called by every assertion check whose condition is false (flag is 1).
void AssertFailed(const char* file, int line, int flag);

// printf-style trace; prints nothing.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Second trace entry point used by other callers; same empty body.
void TraceEx(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Wide printf to standard output. The text is formatted into a buffer and
// written as UTF-8 bytes, so stdout keeps its byte orientation and later narrow
// printf calls still appear.
void PrintW(const wchar_t* format, ...);

#define QV_ASSERT(cond) \
  do { \
    if (!(cond)) AssertFailed(__FILE__, __LINE__, 1); \
  } while (0)
