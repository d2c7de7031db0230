#ifndef FBX_TORVEX_RESOURCES_H
#define FBX_TORVEX_RESOURCES_H
/* Resource ids of the converter program (fbxtotorvex.rc); also read by the
   resource compiler, so plain macros only. */
#define ConverterIconResource 101 /* the program's icon */
#define TakeDialogResource 103    /* "FBX Take To Process": the take to export */
#define TakeComboBoxControl 1000  /* the take dialog's drop-down list of takes */
#endif
