#include "pairmatch/tournament_tables.h"

namespace pairmatch {

std::int16_t strategyCount = 0;
std::int16_t roundsPerMatch = 0;
Int16Table<2> moveTable;
Int16Table<2> scoreTable;
Int16Table<3> resultTable;
Int16Table<3> payoffTable;
std::array<std::string, 7> strategyNames;

}  // namespace pairmatch
