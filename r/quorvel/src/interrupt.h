#pragma once

#include <functional>

// A reader checkpoint (TMPParser::THooks::Checkpoint) for calls from R: at most every few milliseconds it
// asks R whether the user interrupted (Ctrl-C). An interrupt becomes a C++
// exception that unwinds the read, its threads included; cpp11 hands the
// interrupt back to R once the call has returned.
std::function<void()> InterruptCheckpoint();

// The same question, asked at once.
void CheckInterrupt();
