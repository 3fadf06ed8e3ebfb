// The automatic choice between the lossless search (1) and palette quantisation (3), from the
// pixel analyses. Posterisation (2) is only run when a caller sets it.
#pragma once

struct Job;

// Runs only when Job.mode is 0; sets it to 1 or 3.
void choose_mode(Job& job);
