#pragma once
// The query of the turnstile rows that the connection cycle runs: every active row when a pass
// loads the turnstiles, and one row by its code when the pass refreshes that turnstile's settings
// before connecting it.
#include <QString>
#include <cstdint>

namespace catracas {

// The active rows; with a code above 0, only that row if it is active.
QString sqlCatracasAtivas(int32_t codigo = 0);

} // namespace catracas
