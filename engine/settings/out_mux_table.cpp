// Qbn output-block table by settings bit (block identifier with revision,
// fixed-rate flag, time class) and the block lists of the output consumers.
// Generated once from the block list and then maintained by hand.
#include "engine/settings/out_mux.h"

#include "engine/settings/settings_values.h"

// clang-format off
// {Qbn identifier (number | revision << 13), no flexible rate, time class}
const QbnOutputRow qbnOutputTable[QBN_OUTPUT_TABLE_ROWS] = {
    {4027 | 1 << 13, 0, QBN_TIME_REC},  //   0 MeasEpoch
    {4000 | 3 << 13, 0, QBN_TIME_REC},  //   1 MeasExtra
    {5922, 0, QBN_TIME_REC},  //   2 EndOfMeas
    {4091 | 1 << 13, 0, QBN_TIME_REC},  //   3 OutputLink
    {4017, 1, QBN_TIME_SIS},  //   4 GPSRawCA
    {4018, 1, QBN_TIME_SIS},  //   5 GPSRawL2C
    {4019, 1, QBN_TIME_SIS},  //   6 GPSRawL5
    {0, 0, 0},  //   7
    {4026, 1, QBN_TIME_SIS},  //   8 GLORawCA
    {4022, 1, QBN_TIME_SIS},  //   9 GALRawFNAV
    {4023, 1, QBN_TIME_SIS},  //  10 GALRawINAV
    {4024, 1, QBN_TIME_SIS},  //  11 GALRawCNAV
    {4025, 1, QBN_TIME_SIS},  //  12 GALRawGNAV
    {4020, 1, QBN_TIME_SIS},  //  13 GEORawL1
    {4021, 1, QBN_TIME_SIS},  //  14 GEORawL5
    {0, 0, QBN_TIME_SIS},  //  15
    {5891, 1, QBN_TIME_SIS},  //  16 GPSNav
    {5892, 1, QBN_TIME_SIS},  //  17 GPSAlm
    {5893, 1, QBN_TIME_SIS},  //  18 GPSIon
    {5894, 1, QBN_TIME_SIS},  //  19 GPSUtc
    {4004, 1, QBN_TIME_SIS},  //  20 GLONav
    {4005, 1, QBN_TIME_SIS},  //  21 GLOAlm
    {4036, 1, QBN_TIME_SIS},  //  22 GLOTime
    {5942, 0, QBN_TIME_REC},  //  23 AuxAntPositions
    {4002, 1, QBN_TIME_SIS},  //  24 GALNav
    {4035, 0, QBN_TIME_REC},  //  25 TURPVTSatCorrections
    {4039, 0, QBN_TIME_REC},  //  26 SysTimeOffset
    {4003, 1, QBN_TIME_SIS},  //  27 GALAlm
    {4030, 1, QBN_TIME_SIS},  //  28 GALIon
    {4031, 1, QBN_TIME_SIS},  //  29 GALUtc
    {4032, 1, QBN_TIME_SIS},  //  30 GALGstGps
    {0, 0, 0},  //  31
    {4034, 1, QBN_TIME_SIS},  //  32 GALSARRLM
    {5938, 0, QBN_TIME_REC},  //  33 AttEuler
    {4044, 0, QBN_TIME_REC},  //  34 PosCart
    {5925, 1, QBN_TIME_SIS},  //  35 GEOMT00
    {5926, 1, QBN_TIME_SIS},  //  36 GEOPRNMask
    {5927, 1, QBN_TIME_SIS},  //  37 GEOFastCorr
    {5928, 1, QBN_TIME_SIS},  //  38 GEOIntegrity
    {5929, 1, QBN_TIME_SIS},  //  39 GEOFastCorrDegr
    {5896, 1, QBN_TIME_SIS},  //  40 GEONav
    {5930, 1, QBN_TIME_SIS},  //  41 GEODegrFactors
    {5918, 1, QBN_TIME_SIS},  //  42 GEONetworkTime
    {5897, 1, QBN_TIME_SIS},  //  43 GEOAlm
    {5931, 1, QBN_TIME_SIS},  //  44 GEOIGPMask
    {5932, 1, QBN_TIME_SIS},  //  45 GEOLongTermCorr
    {5933, 1, QBN_TIME_SIS},  //  46 GEOIonoDelay
    {5917, 1, QBN_TIME_SIS},  //  47 GEOServiceLevel
    {5934, 1, QBN_TIME_SIS},  //  48 GEOClockEphCovMatrix
    {4028, 0, QBN_TIME_REC},  //  49 BaseVectorGeod
    {4006 | 2 << 13, 0, QBN_TIME_REC},  //  50 PVTCartesian
    {5905, 0, QBN_TIME_REC},  //  51 PosCovCartesian
    {5907, 0, QBN_TIME_REC},  //  52 VelCovCartesian
    {4007 | 2 << 13, 0, QBN_TIME_REC},  //  53 PVTGeodetic
    {5906, 0, QBN_TIME_REC},  //  54 PosCovGeodetic
    {5908, 0, QBN_TIME_REC},  //  55 VelCovGeodetic
    {4001, 0, QBN_TIME_REC},  //  56 DOP
    {4008 | 1 << 13, 0, QBN_TIME_REC},  //  57 PVTSatCartesian
    {4009 | 1 << 13, 0, QBN_TIME_REC},  //  58 PVTResiduals
    {0, 0, 0},  //  59
    {4011, 0, QBN_TIME_REC},  //  60 RAIMStatistics
    {5935, 0, QBN_TIME_REC},  //  61 GEOCorrections
    {5950, 0, QBN_TIME_REC},  //  62 BaseLine
    {5921, 0, QBN_TIME_REC},  //  63 EndOfPVT
    {0, 0, 0},  //  64
    {0, 0, 0},  //  65
    {0, 0, 0},  //  66
    {0, 0, 0},  //  67
    {0, 0, 0},  //  68
    {0, 0, 0},  //  69
    {0, 0, 0},  //  70
    {0, 0, 0},  //  71
    {0, 0, 0},  //  72
    {4237, 1, QBN_TIME_EXT},  //  73 ExtEventAttEuler
    {5914, 0, QBN_TIME_REC},  //  74 ReceiverTime
    {5911, 1, QBN_TIME_REC},  //  75 xPPSOffset
    {5924 | 1 << 13, 1, QBN_TIME_EXT},  //  76 ExtEvent
    {4236, 1, QBN_TIME_REC},  //  77 RawDataIn
    {5919, 1, QBN_TIME_REC},  //  78 DiffCorrIn
    {5949, 1, QBN_TIME_REC},  //  79 BaseStation
    {4090, 0, QBN_TIME_REC},  //  80 InputLink
    {0, 0, 0},  //  81
    {4012, 0, QBN_TIME_REC},  //  82 SatVisibility
    {4013, 0, QBN_TIME_REC},  //  83 ChannelStatus
    {4014 | 1 << 13, 0, QBN_TIME_REC},  //  84 ReceiverStatus
    {5902 | 4 << 13, 1, QBN_TIME_REC},  //  85 ReceiverSetup
    {4223, 1, QBN_TIME_EXT},  //  86 ExtSensorStatus
    {0, 0, 0},  //  87
    {4015, 1, QBN_TIME_REC},  //  88 Commands
    {5936, 1, QBN_TIME_REC},  //  89 Comment
    {4016, 1, QBN_TIME_REC},  //  90 CorrPeakSample
    {4037 | 2 << 13, 1, QBN_TIME_EXT},  //  91 ExtEventPVTCartesian
    {4038 | 2 << 13, 1, QBN_TIME_EXT},  //  92 ExtEventPVTGeodetic
    {4050, 0, QBN_TIME_EXT},  //  93 ExtSensorMeas
    {4043, 0, QBN_TIME_REC},  //  94 BaseVectorCart
    {4040, 1, QBN_TIME_EXT},  //  95 BBSamples
    {5939, 0, QBN_TIME_REC},  //  96 AttCovEuler
    {5943, 0, QBN_TIME_REC},  //  97 EndOfAtt
    {0, 0, 0},  //  98
    {4046 | 1 << 13, 0, QBN_TIME_REC},  //  99 IQCorr
    {4047, 1, QBN_TIME_SIS},  // 100 BDSRaw
    {4201 | 3 << 13, 0, QBN_TIME_REC},  // 101 LBandTrackerStatus
    {4202 | 2 << 13, 1, QBN_TIME_REC},  // 102 ZEMRADecoderStatus
    {4203, 1, QBN_TIME_REC},  // 103 ZEMRAMessages
    {0, 0, 0},  // 104
    {4075, 1, QBN_TIME_REC},  // 105 ASCIIIn
    {4058, 1, QBN_TIME_REC},  // 106 IPStatus
    {4066, 1, QBN_TIME_SIS},  // 107 QZSRawL1CA
    {4067, 1, QBN_TIME_SIS},  // 108 QZSRawL2C
    {4068, 1, QBN_TIME_SIS},  // 109 QZSRawL5
    {4076 | 1 << 13, 0, QBN_TIME_EXT},  // 110 PVTSupport
    {4069, 1, QBN_TIME_SIS},  // 111 QZSRawL6
    {4049, 1, QBN_TIME_REC},  // 112 RTCMDatum
    {4077 | 3 << 13, 0, QBN_TIME_EXT},  // 113 INSSupport
    {4204, 1, QBN_TIME_REC},  // 114 LBandBeams
    {4119, 1, QBN_TIME_SIS},  // 115 BDSAlm
    {4052, 0, QBN_TIME_REC},  // 116 PosLocal
    {4081, 1, QBN_TIME_SIS},  // 117 BDSNav
    {4082, 0, QBN_TIME_REC},  // 118 QualityInd
    {4053, 0, QBN_TIME_REC},  // 119 NTRIPClientStatus
    {4054, 0, QBN_TIME_REC},  // 120 WiFiAPStatus
    {4055, 0, QBN_TIME_REC},  // 121 CellularStatus
    {4051, 0, QBN_TIME_REC},  // 122 BluetoothStatus
    {4083, 0, QBN_TIME_REC},  // 123 BatteryStatus
    {4084, 0, QBN_TIME_REC},  // 124 RxComponents
    {4059, 0, QBN_TIME_REC},  // 125 DiskStatus
    {4085, 0, QBN_TIME_REC},  // 126 UHFStatus
    {4086, 0, QBN_TIME_REC},  // 127 ISMR
    {4087, 0, QBN_TIME_REC},  // 128 SQMSamples
    {4099, 1, QBN_TIME_SIS},  // 129 GNSSSymbols
    {0, 0, 0},  // 130
    {4092, 0, QBN_TIME_REC},  // 131 RFStatus
    {4093, 1, QBN_TIME_SIS},  // 132 NAVICRaw
    {4094, 0, QBN_TIME_REC},  // 133 PosProjected
    {4095, 1, QBN_TIME_SIS},  // 134 QZSNav
    {4210, 1, QBN_TIME_REC},  // 135 LBandData
    {4096, 0, QBN_TIME_REC},  // 136 WiFiClientStatus
    {4098, 0, QBN_TIME_REC},  // 137 MeasFullRange
    {4101, 0, QBN_TIME_REC},  // 138 PowerStatus
    {4116, 1, QBN_TIME_SIS},  // 139 QZSAlm
    {4102, 0, QBN_TIME_REC},  // 140 LogStatus
    {4103, 1, QBN_TIME_REC},  // 141 RxMessage
    {4105, 0, QBN_TIME_REC},  // 142 DynDNSStatus
    {4100, 1, QBN_TIME_EXT},  // 143 CorrValues
    {4108, 1, QBN_TIME_SIS},  // 144 GALNavMonitor
    {6000, 0, QBN_TIME_REC},  // 145 SystemInfo
    {4106, 1, QBN_TIME_REC},  // 146 GISAction
    {4107, 0, QBN_TIME_REC},  // 147 GISStatus
    {4079, 0, QBN_TIME_EXT},  // 148 PVTSupportA
    {4109, 0, QBN_TIME_REC},  // 149 Meas3Ranges
    {4110, 0, QBN_TIME_REC},  // 150 Meas3CN0HiRes
    {4111, 0, QBN_TIME_REC},  // 151 Meas3Doppler
    {4112, 0, QBN_TIME_REC},  // 152 Meas3PP
    {4113, 0, QBN_TIME_REC},  // 153 Meas3MP
    {4120, 1, QBN_TIME_SIS},  // 154 BDSIon
    {4121, 1, QBN_TIME_SIS},  // 155 BDSUtc
    {4211, 1, QBN_TIME_EXT},  // 156 FugroDDS
    {4212, 1, QBN_TIME_EXT},  // 157 LBandRaw
    {4214, 0, QBN_TIME_REC},  // 158 FugroStatus
    {4213, 1, QBN_TIME_REC},  // 159 NetworkSetup
    {4215, 0, QBN_TIME_REC},  // 160 CalibrationValues
    {4216, 1, QBN_TIME_EXT},  // 161 ExtEventBaseVectCart
    {4217, 1, QBN_TIME_EXT},  // 162 ExtEventBaseVectGeod
    {4218, 1, QBN_TIME_SIS},  // 163 BDSRawB1C
    {4219, 1, QBN_TIME_SIS},  // 164 BDSRawB2a
    {4220, 0, QBN_TIME_REC},  // 165 MultipathMonitor
    {4221, 1, QBN_TIME_SIS},  // 166 GPSRawL1C
    {4222, 1, QBN_TIME_EXT},  // 167 ExtSensorInfo
    {4224, 1, QBN_TIME_EXT},  // 168 IMUSetup
    {4225, 0, QBN_TIME_EXT},  // 169 INSNavCart
    {4226, 0, QBN_TIME_EXT},  // 170 INSNavGeod
    {4227, 1, QBN_TIME_SIS},  // 171 QZSRawL1C
    {4228, 1, QBN_TIME_SIS},  // 172 QZSRawL1S
    {4229, 1, QBN_TIME_EXT},  // 173 ExtEventINSNavCart
    {4230, 1, QBN_TIME_EXT},  // 174 ExtEventINSNavGeod
    {4231, 0, QBN_TIME_REC},  // 175 OSNMAStatus
    {4233, 1, QBN_TIME_REC},  // 176 INAVmonitor
    {4234, 0, QBN_TIME_REC},  // 177 FOCTURNStatus
    {4238, 0, QBN_TIME_REC},  // 178 P2PPStatus
    {4239, 0, QBN_TIME_REC},  // 179 AuthenticationStatus
    {0, 0, 0},  // 180
    {0, 0, 0},  // 181
    {0, 0, 0},  // 182
    {0, 0, 0},  // 183
};

// Settings bits of each output consumer, in the order of its arrays.
static const std::uint8_t outMuxBitsMeasurements[12] = {
    0 /*MeasEpoch*/, 1 /*MeasExtra*/, 137 /*MeasFullRange*/, 149 /*Meas3Ranges*/, 150 /*Meas3CN0HiRes*/,
    151 /*Meas3Doppler*/, 152 /*Meas3PP*/, 153 /*Meas3MP*/, 99 /*IQCorr*/, 127 /*ISMR*/, 128 /*SQMSamples*/,
    2 /*EndOfMeas*/,
};
static const std::uint8_t outMuxBitsCorrelation[2] = {
    90 /*CorrPeakSample*/, 143 /*CorrValues*/,
};
static const std::uint8_t outMuxBitsBaseband[1] = {
    95 /*BBSamples*/,
};
static const std::uint8_t outMuxBitsRawNav[22] = {
    4 /*GPSRawCA*/, 5 /*GPSRawL2C*/, 6 /*GPSRawL5*/, 166 /*GPSRawL1C*/, 13 /*GEORawL1*/, 14 /*GEORawL5*/,
    9 /*GALRawFNAV*/, 10 /*GALRawINAV*/, 11 /*GALRawCNAV*/, 12 /*GALRawGNAV*/, 8 /*GLORawCA*/, 100 /*BDSRaw*/,
    163 /*BDSRawB1C*/, 164 /*BDSRawB2a*/, 107 /*QZSRawL1CA*/, 108 /*QZSRawL2C*/, 109 /*QZSRawL5*/,
    111 /*QZSRawL6*/, 171 /*QZSRawL1C*/, 172 /*QZSRawL1S*/, 132 /*NAVICRaw*/, 129 /*GNSSSymbols*/,
};
static const std::uint8_t outMuxBitsTimeEvents[10] = {
    74 /*ReceiverTime*/, 76 /*ExtEvent*/, 91 /*ExtEventPVTCartesian*/, 92 /*ExtEventPVTGeodetic*/,
    161 /*ExtEventBaseVectCart*/, 162 /*ExtEventBaseVectGeod*/, 173 /*ExtEventINSNavCart*/,
    174 /*ExtEventINSNavGeod*/, 75 /*xPPSOffset*/, 73 /*ExtEventAttEuler*/,
};
static const std::uint8_t outMuxBitsPosition[28] = {
    50 /*PVTCartesian*/, 53 /*PVTGeodetic*/, 51 /*PosCovCartesian*/, 54 /*PosCovGeodetic*/,
    52 /*VelCovCartesian*/, 55 /*VelCovGeodetic*/, 56 /*DOP*/, 57 /*PVTSatCartesian*/, 58 /*PVTResiduals*/,
    60 /*RAIMStatistics*/, 61 /*GEOCorrections*/, 62 /*BaseLine*/, 49 /*BaseVectorGeod*/,
    94 /*BaseVectorCart*/, 34 /*PosCart*/, 63 /*EndOfPVT*/, 83 /*ChannelStatus*/, 82 /*SatVisibility*/,
    25 /*TURPVTSatCorrections*/, 26 /*SysTimeOffset*/, 23 /*AuxAntPositions*/, 33 /*AttEuler*/,
    96 /*AttCovEuler*/, 97 /*EndOfAtt*/, 110 /*PVTSupport*/, 116 /*PosLocal*/, 133 /*PosProjected*/,
    148 /*PVTSupportA*/,
};
static const std::uint8_t outMuxBitsNavData[36] = {
    16 /*GPSNav*/, 17 /*GPSAlm*/, 18 /*GPSIon*/, 19 /*GPSUtc*/, 24 /*GALNav*/, 27 /*GALAlm*/, 28 /*GALIon*/,
    29 /*GALUtc*/, 30 /*GALGstGps*/, 32 /*GALSARRLM*/, 144 /*GALNavMonitor*/, 20 /*GLONav*/, 21 /*GLOAlm*/,
    22 /*GLOTime*/, 115 /*BDSAlm*/, 117 /*BDSNav*/, 154 /*BDSIon*/, 155 /*BDSUtc*/, 134 /*QZSNav*/,
    139 /*QZSAlm*/, 40 /*GEONav*/, 43 /*GEOAlm*/, 35 /*GEOMT00*/, 36 /*GEOPRNMask*/, 37 /*GEOFastCorr*/,
    38 /*GEOIntegrity*/, 39 /*GEOFastCorrDegr*/, 41 /*GEODegrFactors*/, 42 /*GEONetworkTime*/,
    44 /*GEOIGPMask*/, 45 /*GEOLongTermCorr*/, 46 /*GEOIonoDelay*/, 47 /*GEOServiceLevel*/,
    48 /*GEOClockEphCovMatrix*/, 79 /*BaseStation*/, 112 /*RTCMDatum*/,
};
static const std::uint8_t outMuxBitsCorrectionInput[1] = {
    78 /*DiffCorrIn*/,
};
static const std::uint8_t outMuxBitsRawDataInput[1] = {
    77 /*RawDataIn*/,
};
static const std::uint8_t outMuxBitsSetupComments[3] = {
    88 /*Commands*/, 85 /*ReceiverSetup*/, 89 /*Comment*/,
};
static const std::uint8_t outMuxBitsStatus[29] = {
    80 /*InputLink*/, 3 /*OutputLink*/, 84 /*ReceiverStatus*/, 106 /*IPStatus*/, 118 /*QualityInd*/,
    119 /*NTRIPClientStatus*/, 125 /*DiskStatus*/, 131 /*RFStatus*/, 126 /*UHFStatus*/, 120 /*WiFiAPStatus*/,
    136 /*WiFiClientStatus*/, 121 /*CellularStatus*/, 122 /*BluetoothStatus*/, 124 /*RxComponents*/,
    101 /*LBandTrackerStatus*/, 138 /*PowerStatus*/, 123 /*BatteryStatus*/, 140 /*LogStatus*/,
    142 /*DynDNSStatus*/, 145 /*SystemInfo*/, 146 /*GISAction*/, 147 /*GISStatus*/, 159 /*NetworkSetup*/,
    160 /*CalibrationValues*/, 165 /*MultipathMonitor*/, 175 /*OSNMAStatus*/, 177 /*FOCTURNStatus*/,
    178 /*P2PPStatus*/, 179 /*AuthenticationStatus*/,
};
static const std::uint8_t outMuxBitsLBand[6] = {
    102 /*ZEMRADecoderStatus*/, 103 /*ZEMRAMessages*/, 114 /*LBandBeams*/, 157 /*LBandRaw*/, 156 /*FugroDDS*/,
    158 /*FugroStatus*/,
};
static const std::uint8_t outMuxBitsRxMessages[1] = {
    141 /*RxMessage*/,
};
static const std::uint8_t outMuxBitsAsciiInput[1] = {
    105 /*ASCIIIn*/,
};

static std::uint32_t intervalsMeasurements[12];
static std::uint8_t onceMeasurements[12];
static std::uint32_t intervalsCorrelation[2];
static std::uint32_t intervalsBaseband[1];
static std::uint8_t onceBaseband[1];
static std::uint32_t intervalsRawNav[22];
static std::uint32_t intervalsTimeEvents[10];
static std::uint8_t onceTimeEvents[10];
static std::uint32_t intervalsPosition[28];
static std::uint8_t oncePosition[28];
static std::uint32_t intervalsNavData[36];
static std::uint8_t onceNavData[36];
static std::uint32_t intervalsCorrectionInput[1];
static std::uint32_t intervalsRawDataInput[1];
static std::uint32_t intervalsSetupComments[3];
static std::uint8_t onceSetupComments[3];
static std::uint32_t intervalsStatus[29];
static std::uint8_t onceStatus[29];
static std::uint32_t intervalsLBand[6];
static std::uint8_t onceLBand[6];
static std::uint32_t intervalsRxMessages[1];
static std::uint8_t onceRxMessages[1];
static std::uint32_t intervalsAsciiInput[1];
static std::uint8_t onceAsciiInput[1];

// {count, bits, intervals, once flags or null, minimum-interval setting or null for 1}
const OutMuxConsumer outMuxConsumers[OUTMUX_CONSUMER_COUNT] = {
    {12, outMuxBitsMeasurements, intervalsMeasurements, onceMeasurements, &rcMeasInterval},  // measurements
    {2, outMuxBitsCorrelation, intervalsCorrelation, nullptr, nullptr},  // correlation values
    {1, outMuxBitsBaseband, intervalsBaseband, onceBaseband, nullptr},  // baseband samples
    {22, outMuxBitsRawNav, intervalsRawNav, nullptr, nullptr},  // raw navigation bits
    {10, outMuxBitsTimeEvents, intervalsTimeEvents, onceTimeEvents, nullptr},  // time and events
    {28, outMuxBitsPosition, intervalsPosition, oncePosition, &rcPVTInterval},  // position
    {36, outMuxBitsNavData, intervalsNavData, onceNavData, nullptr},  // navigation data
    {1, outMuxBitsCorrectionInput, intervalsCorrectionInput, nullptr, nullptr},  // correction input
    {1, outMuxBitsRawDataInput, intervalsRawDataInput, nullptr, nullptr},  // raw data input
    {3, outMuxBitsSetupComments, intervalsSetupComments, onceSetupComments, nullptr},  // set-up and comments
    {29, outMuxBitsStatus, intervalsStatus, onceStatus, nullptr},  // status
    {6, outMuxBitsLBand, intervalsLBand, onceLBand, nullptr},  // L-band
    {1, outMuxBitsRxMessages, intervalsRxMessages, onceRxMessages, nullptr},  // receiver messages
    {1, outMuxBitsAsciiInput, intervalsAsciiInput, onceAsciiInput, nullptr},  // ASCII input
    {0, nullptr, nullptr, nullptr, nullptr},  // output kind without settings in this system
    {0, nullptr, nullptr, nullptr, nullptr},  // output kind without settings in this system
    {0, nullptr, nullptr, nullptr, nullptr},  // output kind without settings in this system
    {0, nullptr, nullptr, nullptr, nullptr},  // output kind without settings in this system
    {0, nullptr, nullptr, nullptr, nullptr},  // output kind without settings in this system
    {0, nullptr, nullptr, nullptr, nullptr},  // output kind without settings in this system
    {0, nullptr, nullptr, nullptr, nullptr},  // output kind without settings in this system
    {0, nullptr, nullptr, nullptr, nullptr},  // output kind without settings in this system
};
// clang-format on
