#pragma once
// Message ids and captions of the input view's editing and DXF commands (iobjview.h declares the
// commands; iobjedit.cpp and iobjdxf.cpp carry them out). Refusals are OK boxes without icon,
// confirmations Yes/No/Cancel with the question icon.
inline constexpr int kMsgSelectSomeObjects = 25007;     // "You must first select some objects."
inline constexpr int kMsgNoObjectsSelected = 25008;     // "No objects selected."
inline constexpr int kMsgDeleteEntireObject = 25049;    // "Delete the ENTIRE input object named: %s ?"
inline constexpr int kMsgApplyBeforeDxfImport = 25623;  // asked by the input dialogs before a DXF import
inline constexpr int kMsgSelectOneSegment = 25626;      // "You must first select one segment."
inline constexpr int kMsgApplyBeforeDeleting = 25627;     // "... before Deleting a Point or Object(s)."
inline constexpr int kMsgDeletePoint = 25628;           // "Delete the Point: %s::%s ?"
inline constexpr int kMsgCannotAddPoint = 25629;        // "You can not add a point to the Selected Object."
inline constexpr int kMsgCannotCombineKind = 25630;
inline constexpr int kMsgCombineOtherType = 25631;
inline constexpr int kMsgSelectEndSegments = 25632;
inline constexpr int kMsgCombineEndToStart = 25633;
inline constexpr int kMsgCannotDivideKind = 25634;
inline constexpr int kMsgDivideAtFirstSegment = 25635;
inline constexpr int kMsgDivideTooFewPoints = 25636;
inline constexpr int kMsgSaveBeforeDxfImport = 25648;   // asked by the document manager
inline constexpr int kMsgDeleteParallelDesign = 25664;
inline constexpr int kMsgCombineZDiffers = 25668;
inline constexpr int kMsgDeleteSkewLine = 25669;

inline constexpr const char* kCaptionSegmentAddPoint = "Segment Add Point Error";
inline constexpr const char* kCaptionAddPoint = "Add Point Error";
inline constexpr const char* kCaptionSegmentSubdivide = "Segment Subdivide Error";
inline constexpr const char* kCaptionObjectDelete = "Object Delete Error";
inline constexpr const char* kCaptionPointDelete = "Point Delete Error";
inline constexpr const char* kCaptionDelete = "Delete Error";
inline constexpr const char* kCaptionDeleteObject = "Delete RKV Object";
inline constexpr const char* kCaptionDeletePoint = "Delete Point";
inline constexpr const char* kCaptionObjectDivide = "Object Divide Error";
inline constexpr const char* kCaptionDivideObject = "Divide Object Error";
inline constexpr const char* kCaptionObjectCombine = "Object Combine Error";
inline constexpr const char* kCaptionCombineObjects = "Combine Objects Error";
inline constexpr const char* kCaptionWarning = "Warning";
inline constexpr const char* kCaptionDxfConversion = "DXF conversion Error";
