// The catalogue of the Qbn block kinds: one row per block number with its
// name, one-line description (empty where none is recorded), name version,
// flags, time class and category. The rows as written are read only by the
// compiler (inline, so that no build emits them), which packs them into the
// catalogue: the texts into one block (each entry keeps the offsets of its
// two; packed_texts.h), and the map from every block number to its entry.
#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/qbn/qbn_catalogue.h"
#include "engine/runtime/packed_texts.h"

namespace qbn_catalogue_rows {

struct Row {
    std::uint16_t number;
    const char* name;
    const char* description;
    std::uint8_t nameVersion;
    std::uint8_t secondFlag;
    std::uint8_t noFlexRate;
    QbnTimeClass timeClass;
    QbnBlockCategory category;
};

// columns: block number, name, description, name version (2 = newer of two
// namesakes), second flag, no-flexible-rate flag, time class, category
inline constexpr Row kRows[QBN_CATALOGUE_SIZE] = {
    {4000, "MeasExtra", "Additional info such as observable variance", 1, 1, 0, QBN_TIME_REC,
     QBN_CAT_MEASUREMENT},
    {4001, "DOP", "", 2, 1, 0, QBN_TIME_REC, QBN_CAT_PVT},
    {4002, "GALNav", "Galileo ephemeris, clock, health and BGD", 1, 1, 1, QBN_TIME_SIS,
     QBN_CAT_GALILEO_DECODED},
    {4003, "GALAlm", "", 1, 1, 1, QBN_TIME_SIS, QBN_CAT_GALILEO_DECODED},
    {4004, "GLONav", "GLONASS ephemeris and clock", 1, 1, 1, QBN_TIME_SIS, QBN_CAT_GLONASS_DECODED},
    {4005, "GLOAlm", "", 1, 1, 1, QBN_TIME_SIS, QBN_CAT_GLONASS_DECODED},
    {4006, "PVTCartesian", "Position, velocity, and time in Cartesian coordinates", 2, 1, 0, QBN_TIME_REC,
     QBN_CAT_PVT},
    {4007, "PVTGeodetic", "", 2, 1, 0, QBN_TIME_REC, QBN_CAT_PVT},
    {4008, "PVTSatCartesian", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_PVT},
    {4009, "PVTResiduals", "", 2, 1, 0, QBN_TIME_REC, QBN_CAT_PVT},
    {4010, "TURHPCAInfo", "", 1, 0, 1, QBN_TIME_REC, QBN_CAT_SPECIAL_PURPOSE},
    {4011, "RAIMStatistics", "", 2, 1, 0, QBN_TIME_REC, QBN_CAT_PVT},
    {4012, "SatVisibility", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_STATUS},
    {4013, "ChannelStatus", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_STATUS},
    {4014, "ReceiverStatus", "", 2, 1, 0, QBN_TIME_REC, QBN_CAT_STATUS},
    {4015, "Commands", "", 1, 1, 1, QBN_TIME_REC, QBN_CAT_MISCELLANEOUS},
    {4016, "CorrPeakSample", "", 1, 0, 1, QBN_TIME_REC, QBN_CAT_SPECIAL_PURPOSE},
    {4017, "GPSRawCA", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {4018, "GPSRawL2C", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {4019, "GPSRawL5", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {4020, "GEORawL1", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {4021, "GEORawL5", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {4022, "GALRawFNAV", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {4023, "GALRawINAV", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {4024, "GALRawCNAV", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {4025, "GALRawGNAV", "None", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {4026, "GLORawCA", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {4027, "MeasEpoch", "Measurement set of one epoch", 2, 1, 0, QBN_TIME_REC, QBN_CAT_MEASUREMENT},
    {4028, "BaseVectorGeod", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_PVT},
    {4029, "GALRawGNAVe", "None", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {4030, "GALIon", "", 1, 1, 1, QBN_TIME_SIS, QBN_CAT_GALILEO_DECODED},
    {4031, "GALUtc", "", 1, 1, 1, QBN_TIME_SIS, QBN_CAT_GALILEO_DECODED},
    {4032, "GALGstGps", "", 1, 1, 1, QBN_TIME_SIS, QBN_CAT_GALILEO_DECODED},
    {4033, "GALIntegrity", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_SPECIAL_PURPOSE},
    {4034, "GALSARRLM", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_GALILEO_DECODED},
    {4035, "TURPVTSatCorrections", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_SPECIAL_PURPOSE},
    {4036, "GLOTime", "", 1, 1, 1, QBN_TIME_SIS, QBN_CAT_GLONASS_DECODED},
    {4037, "ExtEventPVTCartesian", "", 1, 0, 1, QBN_TIME_EXT, QBN_CAT_EXT_EVENT},
    {4038, "ExtEventPVTGeodetic", "", 1, 0, 1, QBN_TIME_EXT, QBN_CAT_EXT_EVENT},
    {4039, "SysTimeOffset", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_RECEIVER_TIME},
    {4040, "BBSamples", "", 1, 0, 1, QBN_TIME_EXT, QBN_CAT_MISCELLANEOUS},
    {4041, "TURStatus", "", 1, 0, 1, QBN_TIME_REC, QBN_CAT_SPECIAL_PURPOSE},
    {4042, "GPSCNav", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_GPS_DECODED},
    {4043, "BaseVectorCart", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_PVT},
    {4044, "PosCart", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_PVT},
    {4045, "IntPVAAGeod", "", 1, 1, 0, QBN_TIME_EXT, QBN_CAT_INS},
    {4046, "IQCorr", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_MEASUREMENT},
    {4047, "BDSRaw", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {4049, "RTCMDatum", "", 1, 0, 1, QBN_TIME_REC, QBN_CAT_DIFF_CORR},
    {4050, "ExtSensorMeas", "", 1, 1, 0, QBN_TIME_EXT, QBN_CAT_EXT_SENSOR},
    {4051, "BluetoothStatus", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_STATUS},
    {4052, "PosLocal", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_PVT},
    {4053, "NTRIPClientStatus", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_STATUS},
    {4054, "WiFiAPStatus", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_STATUS},
    {4055, "CellularStatus", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_STATUS},
    {4056, "ExtSensorStatus", "", 1, 1, 1, QBN_TIME_EXT, QBN_CAT_EXT_SENSOR},
    {4057, "ExtSensorSetup", "", 1, 1, 1, QBN_TIME_EXT, QBN_CAT_EXT_SENSOR},
    {4058, "IPStatus", "", 1, 1, 1, QBN_TIME_REC, QBN_CAT_STATUS},
    {4059, "DiskStatus", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_STATUS},
    {4060, "IntPVCart", "", 1, 1, 0, QBN_TIME_EXT, QBN_CAT_INS},
    {4061, "IntPVGeod", "", 1, 1, 0, QBN_TIME_EXT, QBN_CAT_INS},
    {4062, "IntPosCovCart", "", 1, 1, 0, QBN_TIME_EXT, QBN_CAT_INS},
    {4063, "IntVelCovCart", "", 1, 1, 0, QBN_TIME_EXT, QBN_CAT_INS},
    {4064, "IntPosCovGeod", "", 1, 1, 0, QBN_TIME_EXT, QBN_CAT_INS},
    {4065, "IntVelCovGeod", "", 1, 1, 0, QBN_TIME_EXT, QBN_CAT_INS},
    {4066, "QZSRawL1CA", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {4067, "QZSRawL2C", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {4068, "QZSRawL5", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {4069, "QZSRawL6", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {4070, "IntAttEuler", "", 1, 1, 0, QBN_TIME_EXT, QBN_CAT_INS},
    {4071, "IntAttQuat", "None", 1, 1, 0, QBN_TIME_EXT, QBN_CAT_INS},
    {4072, "IntAttCovEuler", "", 1, 1, 0, QBN_TIME_EXT, QBN_CAT_INS},
    {4073, "IntAttCovQuat", "None", 1, 1, 0, QBN_TIME_EXT, QBN_CAT_INS},
    {4075, "ASCIIIn", "", 1, 0, 1, QBN_TIME_REC, QBN_CAT_MISCELLANEOUS},
    {4076, "PVTSupport", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_PVT},
    {4077, "INSSupport", "", 1, 1, 0, QBN_TIME_EXT, QBN_CAT_INS},
    {4078, "MeasEpochV", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_MEASUREMENT},
    {4079, "PVTSupportA", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_PVT},
    {4080, "TURFormat", "None", 1, 0, 1, QBN_TIME_REC, QBN_CAT_SPECIAL_PURPOSE},
    {4081, "BDSNav", "BeiDou ephemeris and clock", 1, 1, 1, QBN_TIME_SIS, QBN_CAT_BEIDOU_DECODED},
    {4082, "QualityInd", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_STATUS},
    {4083, "BatteryStatus", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_STATUS},
    {4084, "RxComponents", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_MISCELLANEOUS},
    {4085, "UHFStatus", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_STATUS},
    {4086, "ISMR", "", 1, 0, 1, QBN_TIME_REC, QBN_CAT_MEASUREMENT},
    {4087, "SQMSamples", "", 1, 0, 1, QBN_TIME_REC, QBN_CAT_MEASUREMENT},
    {4088, "GNSSNavBits", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {4089, "RIMSHealth", "", 1, 0, 0, QBN_TIME_REC, QBN_CAT_STATUS},
    {4090, "InputLink", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_STATUS},
    {4091, "OutputLink", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_STATUS},
    {4092, "RFStatus", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_STATUS},
    {4093, "NAVICRaw", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {4094, "PosProjected", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_PVT},
    {4095, "QZSNav", "QZSS ephemeris and clock", 1, 1, 1, QBN_TIME_SIS, QBN_CAT_QZSS_DECODED},
    {4096, "WiFiClientStatus", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_STATUS},
    {4097, "EncapsulatedOutput", "QBN encapsulation of non-QBN messages", 1, 0, 1, QBN_TIME_REC,
     QBN_CAT_MISCELLANEOUS},
    {4098, "MeasFullRange", "Extended-range code and phase measurements", 1, 1, 0, QBN_TIME_REC,
     QBN_CAT_MEASUREMENT},
    {4099, "GNSSSymbols", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {4100, "CorrValues", "", 1, 0, 1, QBN_TIME_EXT, QBN_CAT_SPECIAL_PURPOSE},
    {4101, "PowerStatus", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_STATUS},
    {4102, "LogStatus", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_STATUS},
    {4103, "RxMessage", "", 1, 1, 1, QBN_TIME_REC, QBN_CAT_MISCELLANEOUS},
    {4104, "GPSGenNav", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_GPS_DECODED},
    {4105, "DynDNSStatus", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_STATUS},
    {4106, "GISAction", "Fellmark-GIS RX Action", 1, 0, 1, QBN_TIME_REC, QBN_CAT_GIS},
    {4107, "GISStatus", "Status of the different Fellmark-GIS collection databases", 1, 1, 0, QBN_TIME_REC,
     QBN_CAT_GIS},
    {4108, "GALNavMonitor", "", 1, 1, 1, QBN_TIME_SIS, QBN_CAT_STATUS},
    {4109, "Meas3Ranges", "Code, phase and CN0 measurements", 1, 1, 0, QBN_TIME_REC, QBN_CAT_MEASUREMENT},
    {4110, "Meas3CN0HiRes", "Extension of Meas3Ranges containing fractional C/N0 values", 1, 1, 0,
     QBN_TIME_REC, QBN_CAT_MEASUREMENT},
    {4111, "Meas3Doppler", "Extension of Meas3Ranges containing Doppler values", 1, 1, 0, QBN_TIME_REC,
     QBN_CAT_MEASUREMENT},
    {4112, "Meas3PP", "Extension of Meas3Ranges containing proprietary flags for data post-processing.", 1, 1,
     0, QBN_TIME_REC, QBN_CAT_MEASUREMENT},
    {4113, "Meas3MP", "Extension of Meas3Ranges containing multipath corrections applied by the receiver.", 1,
     1, 0, QBN_TIME_REC, QBN_CAT_MEASUREMENT},
    {4116, "QZSAlm", "", 1, 1, 1, QBN_TIME_SIS, QBN_CAT_QZSS_DECODED},
    {4119, "BDSAlm", "", 1, 1, 1, QBN_TIME_SIS, QBN_CAT_BEIDOU_DECODED},
    {4120, "BDSIon", "", 1, 1, 1, QBN_TIME_SIS, QBN_CAT_BEIDOU_DECODED},
    {4121, "BDSUtc", "", 1, 1, 1, QBN_TIME_SIS, QBN_CAT_BEIDOU_DECODED},
    {4200, "LBandReceiverStatus", "None", 1, 1, 1, QBN_TIME_REC, QBN_CAT_LBAND},
    {4201, "LBandTrackerStatus", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_LBAND},
    {4202, "ZEMRADecoderStatus", "Status of the ZEMRA L-band service", 1, 0, 1, QBN_TIME_REC, QBN_CAT_LBAND},
    {4203, "ZEMRAMessages", "ZEMRAover-the-air message", 1, 0, 1, QBN_TIME_REC, QBN_CAT_LBAND},
    {4204, "LBandBeams", "", 1, 1, 1, QBN_TIME_REC, QBN_CAT_LBAND},
    {4210, "LBandData", "", 1, 0, 1, QBN_TIME_REC, QBN_CAT_LBAND},
    {4211, "FugroDDS", "", 1, 0, 1, QBN_TIME_EXT, QBN_CAT_LBAND},
    {4212, "LBandRaw", "", 1, 0, 1, QBN_TIME_EXT, QBN_CAT_LBAND},
    {4213, "NetworkSetup", "", 1, 1, 1, QBN_TIME_REC, QBN_CAT_MISCELLANEOUS},
    {4214, "FugroStatus", "", 1, 0, 1, QBN_TIME_REC, QBN_CAT_LBAND},
    {4215, "CalibrationValues", "", 1, 0, 1, QBN_TIME_REC, QBN_CAT_SPECIAL_PURPOSE},
    {4216, "ExtEventBaseVectCart", "", 1, 0, 1, QBN_TIME_EXT, QBN_CAT_EXT_EVENT},
    {4217, "ExtEventBaseVectGeod", "", 1, 0, 1, QBN_TIME_EXT, QBN_CAT_EXT_EVENT},
    {4218, "BDSRawB1C", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {4219, "BDSRawB2a", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {4220, "MultipathMonitor", "", 1, 0, 1, QBN_TIME_REC, QBN_CAT_SPECIAL_PURPOSE},
    {4221, "GPSRawL1C", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {4222, "ExtSensorInfo", "", 1, 1, 1, QBN_TIME_EXT, QBN_CAT_EXT_SENSOR},
    {4223, "ExtSensorStatus", "", 2, 1, 1, QBN_TIME_EXT, QBN_CAT_EXT_SENSOR},
    {4224, "IMUSetup", "", 1, 1, 1, QBN_TIME_EXT, QBN_CAT_EXT_SENSOR},
    {4225, "INSNavCart", "", 1, 1, 0, QBN_TIME_EXT, QBN_CAT_INS},
    {4226, "INSNavGeod", "", 1, 1, 0, QBN_TIME_EXT, QBN_CAT_INS},
    {4227, "QZSRawL1C", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {4228, "QZSRawL1S", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {4229, "ExtEventINSNavCart", "", 1, 0, 1, QBN_TIME_EXT, QBN_CAT_EXT_EVENT},
    {4230, "ExtEventINSNavGeod", "", 1, 0, 1, QBN_TIME_EXT, QBN_CAT_EXT_EVENT},
    {4231, "OSNMAStatus", "", 1, 0, 1, QBN_TIME_REC, QBN_CAT_STATUS},
    {4232, "PVTGeodeticAuth", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_PVT},
    {4233, "INAVmonitor", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_STATUS},
    {4234, "FOCTURNStatus", "None", 1, 0, 1, QBN_TIME_REC, QBN_CAT_SPECIAL_PURPOSE},
    {4235, "TGVFXStatus", "None", 1, 0, 1, QBN_TIME_REC, QBN_CAT_SPECIAL_PURPOSE},
    {4236, "RawDataIn", "", 1, 0, 1, QBN_TIME_REC, QBN_CAT_MISCELLANEOUS},
    {4237, "ExtEventAttEuler", "", 1, 0, 1, QBN_TIME_EXT, QBN_CAT_EXT_EVENT},
    {4238, "P2PPStatus", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_STATUS},
    {4239, "AuthenticationStatus", "None", 1, 0, 1, QBN_TIME_REC, QBN_CAT_STATUS},
    {5889, "MeasEpoch", "(obsolete)", 1, 0, 0, QBN_TIME_REC, QBN_CAT_MEASUREMENT},
    {5890, "ShortMeasEpoch", "(obsolete)", 1, 0, 0, QBN_TIME_REC, QBN_CAT_MEASUREMENT},
    {5891, "GPSNav", "GPS ephemeris and clock", 1, 1, 1, QBN_TIME_SIS, QBN_CAT_GPS_DECODED},
    {5892, "GPSAlm", "", 1, 1, 1, QBN_TIME_SIS, QBN_CAT_GPS_DECODED},
    {5893, "GPSIon", "", 1, 1, 1, QBN_TIME_SIS, QBN_CAT_GPS_DECODED},
    {5894, "GPSUtc", "", 1, 1, 1, QBN_TIME_SIS, QBN_CAT_GPS_DECODED},
    {5895, "GPSRaw", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {5896, "GEONav", "MT09 : SBAS navigation message", 1, 1, 1, QBN_TIME_SIS, QBN_CAT_SBAS_DECODED},
    {5897, "GEOAlm", "", 1, 1, 1, QBN_TIME_SIS, QBN_CAT_SBAS_DECODED},
    {5898, "GEORaw", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {5902, "ReceiverSetup", "", 1, 1, 1, QBN_TIME_REC, QBN_CAT_MISCELLANEOUS},
    {5903, "PVTCartesian", "PVT in Cartesian coordinates", 1, 0, 0, QBN_TIME_REC, QBN_CAT_PVT},
    {5904, "PVTGeodetic", "", 1, 0, 0, QBN_TIME_REC, QBN_CAT_PVT},
    {5905, "PosCovCartesian", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_PVT},
    {5906, "PosCovGeodetic", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_PVT},
    {5907, "VelCovCartesian", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_PVT},
    {5908, "VelCovGeodetic", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_PVT},
    {5909, "DOP", "", 1, 0, 0, QBN_TIME_REC, QBN_CAT_PVT},
    {5910, "PVTResiduals", "", 1, 0, 0, QBN_TIME_REC, QBN_CAT_PVT},
    {5911, "xPPSOffset", "", 1, 0, 1, QBN_TIME_REC, QBN_CAT_RECEIVER_TIME},
    {5912, "TrackingStatus", "", 1, 0, 1, QBN_TIME_REC, QBN_CAT_STATUS},
    {5913, "ReceiverStatus", "", 1, 0, 1, QBN_TIME_REC, QBN_CAT_STATUS},
    {5914, "ReceiverTime", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_RECEIVER_TIME},
    {5915, "RAIMStatistics", "", 1, 0, 0, QBN_TIME_REC, QBN_CAT_PVT},
    {5917, "GEOServiceLevel", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_SBAS_DECODED},
    {5918, "GEONetworkTime", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_SBAS_DECODED},
    {5919, "DiffCorrIn", "", 1, 0, 1, QBN_TIME_REC, QBN_CAT_DIFF_CORR},
    {5921, "EndOfPVT", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_PVT},
    {5922, "EndOfMeas", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_MEASUREMENT},
    {5924, "ExtEvent", "", 1, 0, 1, QBN_TIME_EXT, QBN_CAT_EXT_EVENT},
    {5925, "GEOMT00", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_SBAS_DECODED},
    {5926, "GEOPRNMask", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_SBAS_DECODED},
    {5927, "GEOFastCorr", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_SBAS_DECODED},
    {5928, "GEOIntegrity", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_SBAS_DECODED},
    {5929, "GEOFastCorrDegr", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_SBAS_DECODED},
    {5930, "GEODegrFactors", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_SBAS_DECODED},
    {5931, "GEOIGPMask", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_SBAS_DECODED},
    {5932, "GEOLongTermCorr", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_SBAS_DECODED},
    {5933, "GEOIonoDelay", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_SBAS_DECODED},
    {5934, "GEOClockEphCovMatrix", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_SBAS_DECODED},
    {5935, "GEOCorrections", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_PVT},
    {5936, "Comment", "", 1, 1, 1, QBN_TIME_REC, QBN_CAT_MISCELLANEOUS},
    {5938, "AttEuler", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_ATTITUDE},
    {5939, "AttCovEuler", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_ATTITUDE},
    {5940, "AttQuat", "None", 1, 0, 1, QBN_TIME_REC, QBN_CAT_ATTITUDE},
    {5941, "AttCovQuat", "None", 1, 0, 1, QBN_TIME_REC, QBN_CAT_ATTITUDE},
    {5942, "AuxAntPositions", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_ATTITUDE},
    {5943, "EndOfAtt", "", 1, 1, 0, QBN_TIME_REC, QBN_CAT_ATTITUDE},
    {5944, "GenMeasEpoch", "Measurement set of one epoch", 1, 0, 0, QBN_TIME_REC, QBN_CAT_MEASUREMENT},
    {5947, "CNAVRaw", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_NAV_PAGE},
    {5948, "BaseLink", "None", 1, 1, 0, QBN_TIME_REC, QBN_CAT_DIFF_CORR},
    {5949, "BaseStation", "", 1, 0, 1, QBN_TIME_REC, QBN_CAT_DIFF_CORR},
    {5950, "BaseLine", "Base-rover vector (deprecated block - not to be used)", 1, 0, 1, QBN_TIME_REC,
     QBN_CAT_PVT},
    {5951, "SBASL5MT00", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_SBAS_L5_DECODED},
    {5952, "SBASL5SatMask", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_SBAS_L5_DECODED},
    {5953, "SBASL5SatCorr", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_SBAS_L5_DECODED},
    {5954, "SBASL5MT34Integrity", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_SBAS_L5_DECODED},
    {5955, "SBASL5MT35Integrity", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_SBAS_L5_DECODED},
    {5956, "SBASL5MT36Integrity", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_SBAS_L5_DECODED},
    {5957, "SBASL5DfreiScaleTable", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_SBAS_L5_DECODED},
    {5958, "SBASL5Nav", "", 1, 1, 1, QBN_TIME_SIS, QBN_CAT_SBAS_L5_DECODED},
    {5959, "SBASL5Alm", "", 1, 1, 1, QBN_TIME_SIS, QBN_CAT_SBAS_L5_DECODED},
    {5962, "SBASL5Test", "", 1, 0, 1, QBN_TIME_SIS, QBN_CAT_SBAS_L5_DECODED},
    {6000, "SystemInfo", "System parameters for maintenance and support", 1, 1, 0, QBN_TIME_REC,
     QBN_CAT_SYSTEM_INFO},
    {8000, "TrackerData", "raw trackerdata_t structure", 1, 1, 0, QBN_TIME_REC, QBN_CAT_TRACKER_DATA},
};

}  // namespace qbn_catalogue_rows

namespace {

using qbn_catalogue_rows::kRows;
using qbn_catalogue_rows::Row;

// Compile-time failures of the rows (no constant expression: the catalogue
// does not compile and the diagnostic names the fault).
void catalogueNumberOutOfRange() {}
void catalogueNumberTwice() {}

// The text block: the empty text first (every empty description shares
// it), then each other text with its terminating 0.
using TextBytes = kel::TextBytes<kel::EmptyTexts::kShared>;
template <std::size_t B>
using TextPacker = kel::TextPacker<std::uint16_t, kel::EmptyTexts::kShared, B>;

constexpr std::size_t kTextBytes = [] {
    TextBytes n;
    for (const Row& r : kRows) {
        n.add(r.name);
        n.add(r.description);
    }
    return n.bytes;
}();

struct Packed {
    std::array<char, kTextBytes> texts{};
    QbnBlockCatalogue catalogue{};
};

consteval Packed pack() {
    Packed p{};
    TextPacker<kTextBytes> texts(p.texts);
    for (std::uint8_t& e : p.catalogue.entryOf) e = QbnBlockCatalogue::kAbsent;
    for (std::size_t i = 0; i < QBN_CATALOGUE_SIZE; ++i) {
        const Row& r = kRows[i];
        if (r.number > QBN_NUMBER_MASK) catalogueNumberOutOfRange();
        if (p.catalogue.entryOf[r.number] != QbnBlockCatalogue::kAbsent) catalogueNumberTwice();
        p.catalogue.entryOf[r.number] = static_cast<std::uint8_t>(i);
        p.catalogue.numbers[i] = r.number;
        p.catalogue.entries[i] = QbnBlockInfo{texts.add(r.name), texts.add(r.description),
                                              r.nameVersion,     r.secondFlag,
                                              r.noFlexRate,      r.timeClass,
                                              r.category};
    }
    return p;
}

// Each part packed apart (the packing is cheap): no build keeps the whole.
constexpr std::array<char, kTextBytes> kTexts = pack().texts;

}  // namespace

constinit const QbnBlockCatalogue qbnBlockCatalogue = pack().catalogue;

const char* QbnBlockInfo::name() const { return kTexts.data() + nameAt; }
const char* QbnBlockInfo::description() const { return kTexts.data() + descriptionAt; }
