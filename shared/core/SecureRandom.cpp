/*
 * Draws integers, ids and doubles from one generator, seeded once at construction; getInt and
 * getDouble each hold the mutex while they draw, and getFreeId draws through getInt.
 */
#include "SecureRandom.h"

#include <cmath>
#include <utility>

namespace {

std::mt19937::result_type drawSeed()
{
    std::random_device device("/dev/urandom");
    return device();
}

} // namespace

SecureRandom::SecureRandom()
    : m_generator(drawSeed())
{
}

int SecureRandom::getInt(int a, int b)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (a > b)
        std::swap(a, b);
    std::uniform_int_distribution<int> distribution(a, b);
    return distribution(m_generator);
}

unsigned int SecureRandom::getFreeId(const QSet<unsigned int>& taken)
{
    constexpr unsigned int first = 1000;
    constexpr unsigned int last = 9999;
    int inRange = 0;
    for (unsigned int id : taken) {
        if (id >= first && id <= last)
            ++inRange;
    }
    // Taken ids outside the range do not count. With all 9000 taken, 9000 > 8999 returns 0;
    // otherwise the loop below would never end.
    if (inRange > int(last - first))
        return 0;
    // getInt locks for each draw, so the mutex must not be held here: std::mutex is not recursive.
    for (;;) {
        const auto id = static_cast<unsigned int>(getInt(int(first), int(last)));
        if (!taken.contains(id))
            return id;
    }
}

double SecureRandom::getDouble(double a, double b)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const double g1 = double(m_generator());
    const double g2 = double(m_generator());
    // (g1 + g2 * 2^32) / 2^64 lies in [0, 1) in exact arithmetic; in double
    // precision the largest sums round up to 2^64, so clamp below 1.
    double unit = (g1 + g2 * 4294967296.0) / 18446744073709551616.0;
    if (unit >= 1.0)
        unit = std::nextafter(1.0, 0.0);
    const double value = a + unit * (b - a);
    // Rounding can lift the sum to b although unit is below 1.
    if (a < b && value >= b)
        return std::nextafter(b, a);
    return value;
}
