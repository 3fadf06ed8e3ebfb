// The image kinds' entries as the engine call sees them; tests substitute their own.
#pragma once
#include <cstdint>
#include <vector>

struct Job;
struct EngineResult;

// Runs one kind's pipeline on a whole file's bytes; reports through the Job and the result.
using ImageProcessor = void (*)(const std::vector<uint8_t>& input, Job* job, EngineResult& out);

struct ImageProcessors {
  ImageProcessor png;
  ImageProcessor jpeg;
};

// The real pipelines: the still-PNG pipeline and the JPEG driver.
const ImageProcessors& default_processors();
