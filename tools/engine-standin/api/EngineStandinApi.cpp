#include "engine-standin/api/EngineStandinApi.h"

namespace cvl::standin {

void registerEngineApi(httplib::Server& /*server*/, std::shared_ptr<EngineStandinContext> /*context*/)
{
}

} // namespace cvl::standin
