#pragma once
// The serializers of the structures that several layouts embed, instantiated
// once, in shared_serializers.cpp, instead of again in every layout's source.
// Included at the end of settings_serializer.h.

#include "core/settings/ae_settings.h"
#include "core/settings/can_settings.h"
#include "core/settings/cmp_settings.h"
#include "core/settings/disk_settings.h"
#include "core/settings/ethernet10g_settings.h"
#include "core/settings/ethernet_settings.h"
#include "core/settings/flexray_settings.h"
#include "core/settings/gptp_settings.h"
#include "core/settings/kline_settings.h"
#include "core/settings/lin_settings.h"
#include "core/settings/linux_settings.h"
#include "core/settings/onyx3_flags.h"
#include "core/settings/reporting_settings.h"
#include "core/settings/serdes_settings.h"
#include "core/settings/settings_serializer.h"
#include "core/settings/t1l_settings.h"
#include "core/settings/t1s_settings.h"
#include "core/settings/textapi_settings.h"
#include "core/settings/timesync_settings.h"
#include "core/settings/vel_flags.h"

namespace qor::core {

// Where a source also holds the matching definitions, these declarations have to come before them.
extern template class settings_serializer<ae_general_settings>;
extern template class settings_serializer<ae_settings>;
extern template class settings_serializer<can_tq_timing>;
extern template class settings_serializer<dwcan_settings>;
extern template class settings_serializer<lsftcan_settings>;
extern template class settings_serializer<swcan_settings>;
extern template class settings_serializer<cmp_global_data>;
extern template class settings_serializer<cmp_network_data>;
extern template class settings_serializer<disk_settings>;
extern template class settings_serializer<ethernet10g_settings>;
extern template class settings_serializer<hwframepacker_stream_settings>;
extern template class settings_serializer<ethernet_settings>;
extern template class settings_serializer<ethernet2_settings>;
extern template class settings_serializer<flexray_terminations>;
extern template class settings_serializer<vel_gptp_settings>;
extern template class settings_serializer<iso9141_kwp_step>;
extern template class settings_serializer<iso9141_kwp_settings_condensed>;
// A separate type from the condensed form above, which velholm_settings embeds, so each has its
// own entry.
extern template class settings_serializer<iso9141_kwp_settings>;
extern template class settings_serializer<lin_settings>;
extern template class settings_serializer<onyx3_linux_settings>;
extern template class settings_serializer<vel_reporting_settings>;
extern template class settings_serializer<logger_settings>;
extern template class settings_serializer<serdes_camera_settings>;
extern template class settings_serializer<serdes_poc_settings>;
extern template class settings_serializer<serdes_gen_settings>;
extern template class settings_serializer<ethernet10t1l_settings>;
extern template class settings_serializer<ethernet10t1s_settings>;
extern template class settings_serializer<ethernet10t1s_settings_ext>;
// text_api_settings holds four of these, so the element type is listed beside the record that
// contains it.
extern template class settings_serializer<text_api_can_options>;
extern template class settings_serializer<text_api_settings>;
extern template class settings_serializer<time_sync_settings>;
// The byte count is part of the type: teal2_settings embeds these flags over 4 bytes, and the same
// flags over 2 bytes would be another specialisation that this line does not cover.
extern template class settings_serializer<bit_pack<onyx3_flags, 4>>;
extern template class settings_serializer<bit_pack<latency_first_flags, 2>>;

} // namespace qor::core
