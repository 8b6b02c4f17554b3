/*
 * Forwards rounding to App::Runden, so both give the same results.
 */
#include "ClassUtilitys.h"

#include "App.h"

double ClassUtilitys::Runden(double x, int digits) const
{
    return App::Runden(x, digits);
}
