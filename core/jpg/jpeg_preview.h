// The preview of a JPEG for the front end.
#pragma once
#include <string>

struct Job;

// Renders the preview of the unchanged file; reports through the Job.
void write_jpeg_preview(const std::string& path, Job* job);
