// The automatic choice between the lossless search (1), posterisation (2) and palette
// quantisation (3), from the pixel analyses.
#pragma once

struct Job;

// Runs only when Job.mode is 0; sets it to 1, 2 or 3.
void choose_mode(Job& job);
