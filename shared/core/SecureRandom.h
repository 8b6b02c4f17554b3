// Uniform random numbers from a Mersenne twister seeded by the operating
// system's entropy source. One instance may be shared between threads.
#pragma once

#include <QSet>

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
    // A four-digit id (1000 to 9999) that `taken` does not hold, drawn anew
    // while it does; 0 when all 9000 are taken. Order lines and order tabs
    // are numbered so.
    unsigned int getFreeId(const QSet<unsigned int>& taken);

private:
    std::mt19937 m_generator;
    std::mutex m_mutex;
};
