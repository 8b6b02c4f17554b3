/*
 * Keeps one process-wide set of timings, made with the defaults on first use; callers read and
 * replace whole copies.
 */
#include "CartPaymentTiming.h"

namespace {
CartPaymentTiming& instance()
{
    static CartPaymentTiming timing;
    return timing;
}
} // namespace

CartPaymentTiming CartPaymentTiming::current()
{
    return instance();
}

void CartPaymentTiming::setCurrent(const CartPaymentTiming& timing)
{
    instance() = timing;
}

void CartPaymentTiming::reset()
{
    instance() = CartPaymentTiming();
}
