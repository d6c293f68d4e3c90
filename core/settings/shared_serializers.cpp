/*
 * Compiles the settings serializers of the listed structures and bit packs into this one object
 * file, through explicit instantiation. The tables themselves are still built at run time, on the
 * first call of each `table()`.
 */
#include "core/settings/shared_serializers.h"

namespace qor::core {

// Instantiating the class emits its member functions even if nothing here calls them, so the
// assertions in `table()` (aggregate, packed) are checked at this point. A type may have only one
// such definition in the whole program.
template class settings_serializer<ae_general_settings>;
template class settings_serializer<ae_settings>;
template class settings_serializer<can_tq_timing>;
template class settings_serializer<dwcan_settings>;
template class settings_serializer<lsftcan_settings>;
template class settings_serializer<swcan_settings>;
template class settings_serializer<cmp_global_data>;
template class settings_serializer<cmp_network_data>;
template class settings_serializer<disk_settings>;
template class settings_serializer<ethernet10g_settings>;
template class settings_serializer<hwframepacker_stream_settings>;
template class settings_serializer<ethernet_settings>;
template class settings_serializer<ethernet2_settings>;
template class settings_serializer<flexray_terminations>;
template class settings_serializer<vel_gptp_settings>;
template class settings_serializer<iso9141_kwp_step>;
template class settings_serializer<iso9141_kwp_settings_condensed>;
template class settings_serializer<iso9141_kwp_settings>;
template class settings_serializer<lin_settings>;
template class settings_serializer<onyx3_linux_settings>;
template class settings_serializer<vel_reporting_settings>;
template class settings_serializer<logger_settings>;
template class settings_serializer<serdes_camera_settings>;
template class settings_serializer<serdes_poc_settings>;
template class settings_serializer<serdes_gen_settings>;
template class settings_serializer<ethernet10t1l_settings>;
template class settings_serializer<ethernet10t1s_settings>;
template class settings_serializer<ethernet10t1s_settings_ext>;
template class settings_serializer<text_api_can_options>;
template class settings_serializer<text_api_settings>;
template class settings_serializer<time_sync_settings>;
// The byte count is part of the type, so it must match the member's declaration. It is also the
// minimum length: given 3 bytes, `get` returns an empty object and `set` returns true without
// writing.
template class settings_serializer<bit_pack<onyx3_flags, 4>>;
template class settings_serializer<bit_pack<latency_first_flags, 2>>;

} // namespace qor::core
