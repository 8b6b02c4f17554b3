// Decimal rounding as an object, for the order-item classes.
#pragma once

class ClassUtilitys
{
public:
    ClassUtilitys() {}
    // x rounded to `digits` (0 to 8) decimals, halves towards plus infinity.
    double Runden(double x, int digits) const;
};
