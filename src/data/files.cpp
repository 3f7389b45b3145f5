// Placeholder until the file access lands.
#include "data/files.h"

char* main_filename;
char* custom_filename;
int write_error;

uint8_t read_team(uint8_t) { return 0; }
uint8_t read_player(uint8_t, uint8_t) { return 0; }
uint8_t write_team(uint8_t) { return 0; }
uint8_t write_player(uint8_t, uint8_t) { return 0; }
