// Timings of the cart's online payments in milliseconds. One object holds
// them for the whole process; the cart reads it whenever it starts a request
// or a wait, so a changed value applies to the next one. The defaults are the
// production values.
#pragma once

class CartPaymentTiming
{
public:
    // Interval of the status polls while the customer pays in the browser.
    int pollIntervalMs = 2500;
    // Time-outs of "kv5paypalcheck", "kv5paypalstatus" and of the payment
    // requests "kv5paypal" and "kv5stripe".
    int checkMs = 8000;
    int statusMs = 15000;
    int paymentMs = 60000;

    static CartPaymentTiming current();
    static void setCurrent(const CartPaymentTiming& timing);
    static void reset();
};
