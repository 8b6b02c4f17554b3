// Uniform random numbers from a Mersenne twister seeded by the operating
// system's entropy source. One instance may be shared between threads.
#pragma once

#include <mutex>
#include <random>

class SecureRandom
{
public:
    SecureRandom();

    // Uniform in [a, b], both included.
    int getInt(int a, int b);
    // Uniform in [a, b).
    double getDouble(double a, double b);

private:
    std::mt19937 m_generator;
    std::mutex m_mutex;
};
