// Text entry on the status line.
#pragma once

#include <cstddef>
#include <cstdint>

// Lets the user edit the text field ptr, of size bytes, on the status line after the prompt.
// The current value is offered for editing; the entry accepts len - 1 characters, or as many as
// the current value has if that is more. Enter stores the text, Esc leaves the field as it was.
void str_input(const char* input_str, char* ptr, uint8_t len, size_t size);

// Types the text ahead into the keyboard buffer, as far as the buffer takes it.
void put_key(const char* str);
