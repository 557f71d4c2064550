/* Resource ids of sylvaran-launcher.exe, shared by launcher.rc and the code
   that loads the resources. Plain preprocessor lines: the resource compiler
   reads this file too. */
#ifndef SYLVARAN_RESOURCE_H
#define SYLVARAN_RESOURCE_H

#define IDI_LAUNCHER 1   /* the window class icon, 16 to 256 pixels */
#define IDB_BACKGROUND 2 /* the window's 1000 x 520 background picture */
#define IDR_BACKGROUND_144 3 /* the same drawn for 150 % displays, PNG (RCDATA) */
#define IDR_BACKGROUND_192 4 /* the same drawn for 200 % displays, PNG (RCDATA) */

#endif
